#!/usr/bin/env python3
"""What an audio call costs the whole program: zavrel, signed in under Xvfb at scripts/local-registrar
(the end-to-end test's walk), calls a baresip callee from the Keypad (PCMU, the null audio device);
its CPU per second of call is measured, then, in the same run, a baresip caller's through the same
registrar to the same callee (the reference). Both callers send silence (zavrel's null device, a file
of silence for baresip); the callee answers by itself and offers one codec, so that both calls use it.
Prints one row per codec (PCMU, then Opus), ours, the reference and their ratio, then each of our
threads' CPU and wake-ups per second (the profile of where the call goes). CPU time comes from the
scheduler's per-thread nanoseconds, not from clock ticks.

With ZAVREL_BENCH_PROFILE=FOLDER, `perf record -g` then samples our call for as long again (after the
measurement, so as not to weigh on it) into FOLDER/<codec>.perf.data.

usage: bench_app_call.py ZAVREL_BINARY SOURCE_DIR [SECONDS] [CODEC...]   (run it in tests/support/loopback-only)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app"))
import end_to_end_test as e  # noqa: E402

# The Keypad's keys and its audio call button, at ZAVREL_SCALE 1.
KEYS = {"0": (160, 384), "1": (57, 171), "2": (160, 171)}
AUDIO_CALL = (121, 455)


# The codecs of the rows: baresip's module, the rate of its sound files, its name in the SDP.
CODECS = {"PCMU": ("g711.so", 8000), "opus": ("opus.so", 48000)}


def threads(pid):
    """{thread id: (name, CPU ms, wake-ups)} of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(base + "comm").read().strip()
            wakeups = next(int(line.split()[1]) for line in open(base + "status")
                           if line.startswith("voluntary_ctxt_switches:"))
            cpu_ms = int(open(base + "schedstat").read().split()[0]) / 1e6
            out[tid] = (name + (" (main)" if tid == str(pid) else ""), cpu_ms, wakeups)
        except (OSError, StopIteration, ValueError, IndexError):
            continue
    return out


def measure(pid, seconds):
    """CPU ms per second of the process over `seconds`, and its threads' figures per second (a thread
    that started meanwhile counts from 0; one that ended meanwhile is not counted)."""
    before, t0 = threads(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = threads(pid), time.monotonic() - t0
    profile, total = [], 0.0
    for tid, (name, cpu, wakeups) in after.items():
        cpu0, wakeups0 = before[tid][1:] if tid in before else (0.0, 0)
        total += cpu - cpu0
        if cpu > cpu0 or wakeups > wakeups0:
            profile.append((name, (cpu - cpu0) / elapsed, (wakeups - wakeups0) / elapsed))
    return total / elapsed, sorted(profile)


def baresip(folder, user, port, sound, codec):
    module, rate = CODECS[codec]
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule %s\nmodule aufile.so\nmodule_app account.so\nmodule_app menu.so\n"
                "audio_source aufile,%s\naudio_player aufile,%s/received.wav\nausrc_srate %d\n"
                "auplay_srate %d\nausrc_channels 1\nauplay_channels 1\n" % (module, sound, folder, rate, rate))
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write("<sip:%s@127.0.0.1:%d>;auth_pass=secret;regint=300;answermode=auto\n" % (user, port))
    out = open(os.path.join(folder, "output.txt"), "w")
    peer = subprocess.Popen(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                            start_new_session=True)
    e.wait_for(lambda: "200 OK" in open(out.name).read(), 30, "baresip %s registered" % user)
    return peer


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:  # still unregistering from a registrar that went
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def call_row(binary, source_dir, seconds, codec, profiles):
    """Our call and the reference's with `codec`: {"ours", "baresip", "profile"}."""
    work = tempfile.mkdtemp(prefix="zavrel-bench-call.")
    rate = CODECS[codec][1]
    silence = os.path.join(work, "silence.wav")
    with wave.open(silence, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\0\0" * rate * int(2 * seconds + 30))
    peers, row = [], {}

    def call(app, screen, port):
        peers.append(baresip(os.path.join(work, "callee"), "01002", port, silence, codec))
        screen.click(e.WIDTH // 2, e.HEIGHT - 20)  # the Keypad
        for digit in "01002":
            screen.click(*KEYS[digit])
        # The key tones end before the call is measured: their device closes with them.
        e.wait_for(lambda: not e.audio_threads(app.process.pid), 30, "the key tones to end")
        screen.click(*AUDIO_CALL)
        e.wait_for(lambda: e.audio_threads(app.process.pid), 30, "the call's audio")
        time.sleep(2)  # past the call's start
        row["ours"], row["profile"] = measure(app.process.pid, seconds)
        if profiles:
            os.makedirs(profiles, exist_ok=True)
            subprocess.run(["perf", "record", "-q", "-g", "-o", os.path.join(profiles, codec + ".perf.data"),
                            "-p", str(app.process.pid), "--", "sleep", str(seconds)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app.stop()
        caller = baresip(os.path.join(work, "caller"), "01001", port, silence, codec)
        peers.append(caller)
        caller.stdin.write(b"d 01002\n")
        caller.stdin.flush()
        e.wait_for(lambda: "Call established" in open(os.path.join(work, "caller", "output.txt")).read(), 30,
                   "the baresip call")
        time.sleep(2)
        row["baresip"], _ = measure(caller.pid, seconds)
        for p in peers:
            stop(p)

    shots = os.path.join(work, "screenshots")
    os.makedirs(shots)
    try:
        e.run(binary, source_dir, work, shots, signed_in=call)
    finally:
        for p in peers:
            stop(p)
    return row


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    codecs = sys.argv[4:] or list(CODECS)
    profiles = os.environ.get("ZAVREL_BENCH_PROFILE")
    for codec in codecs:
        row = call_row(binary, source_dir, seconds, codec, profiles)
        print("BM_AppAudioCall/%s ours_cpu_ms_per_s=%.1f baresip_cpu_ms_per_s=%.1f ours_over_baresip=%.2f "
              "load_1min=%.1f" % (codec, row["ours"], row["baresip"], row["ours"] / row["baresip"],
                                  os.getloadavg()[0]))
        for name, cpu, wakeups in row["profile"]:
            print("  %-24s %5.1f ms/s %6.1f wake-ups/s" % (name, cpu, wakeups))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
