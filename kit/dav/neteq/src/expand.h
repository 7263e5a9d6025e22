// Loss concealment for codecs without their own: the last pitch period repeated with a fade-out, then
// comfort noise at the level of the background heard before; and the merge that joins decoded speech
// to the concealed signal when packets come back.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace webrtc::acm1 {

class Expand {
public:
    void Reset(int sample_rate);
    // Every sample played that was not produced here, so the next concealment repeats what was heard
    // and the comfort noise matches the background.
    void RecordPlayed(const int16_t* samples, size_t n);
    bool Active() const { return active_; }
    // Appends n concealed samples (starts a concealment run when none is active).
    void Generate(size_t n, std::vector<int16_t>& out);
    // Appends n samples of comfort noise at the background level.
    void ComfortNoise(size_t n, std::vector<int16_t>& out);
    // Ends the run: cross-fades the first samples of decoded (starting at `from`) from the concealed
    // continuation into the decoded speech.
    void Merge(std::vector<int16_t>& decoded, size_t from);
    // Ends the run without a merge (codecs that join their own concealment smoothly).
    void Stop() { active_ = false; }
    // Samples concealed in the current run.
    size_t RunLength() const { return run_; }
    double BackgroundRms() const { return background_; }

private:
    void Start();
    double NextNoise();

    int fs_ = 8000;
    std::vector<int16_t> history_; // the last samples played, oldest first
    bool active_ = false;
    size_t run_ = 0;
    std::vector<int16_t> period_;
    size_t phase_ = 0;
    double gain_ = 1.0;
    double voiced_ = 0; // correlation of the repeated period (how periodic the signal was)
    double background_ = 30.0;
    std::minstd_rand rng_{12345};
    double noise_state_ = 0;
};

} // namespace webrtc::acm1
