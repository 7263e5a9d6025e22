// Text and pictures: Label, ImageView, ActivityIndicator, ProgressView, BadgeView.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncatingHead, TruncatingTail, TruncatingMiddle };

// Not interactive unless enabled; text is centred vertically.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    explicit Label(const std::string& text);

    std::string text() const;
    void setText(const std::string& text);
    Font font() const;
    void setFont(const Font& font);
    Color textColor() const;
    void setTextColor(const Color& c);
    Color highlightedTextColor() const;
    void setHighlightedTextColor(const Color& c);
    bool isHighlighted() const;
    void setHighlighted(bool on);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const; // 0: as many as needed
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const;
    void setLineBreakMode(LineBreakMode m);
    bool adjustsFontSizeToFitWidth() const;
    void setAdjustsFontSizeToFitWidth(bool on);
    double minimumScaleFactor() const;
    void setMinimumScaleFactor(double f);
    void setShadow(const Color& color, Size offset);
    bool isEnabled() const;
    void setEnabled(bool on);

    // The text as drawn now: after wrapping (lines joined by \n) and truncation, and the font size it
    // was fitted to.
    std::string displayedText() const;
    double displayedPointSize() const;

    Size sizeThatFits(Size size) const override;
};

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Image& image);
    explicit ImageView(const Rect& frame);

    Image image() const;
    void setImage(const Image& image);
    Image highlightedImage() const;
    void setHighlightedImage(const Image& image);
    bool isHighlighted() const;
    void setHighlighted(bool on);

    // Frame-by-frame animation through the images, duration for one cycle (0: 1/30 s per image).
    void setAnimationImages(const std::vector<Image>& images);
    void setAnimationDuration(double seconds);
    void setAnimationRepeatCount(int n); // 0: for ever
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The image on screen now (the current animation frame while animating).
    Image displayedImage() const;

    Size sizeThatFits(Size size) const override;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    bool hidesWhenStopped() const;
    void setHidesWhenStopped(bool on);
    Color color() const;
    void setColor(const Color& c);
    ActivityIndicatorStyle style() const;
};

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    double progress() const;
    void setProgress(double p, bool animated = false);
    void setProgressTintColor(const Color& c);
    void setTrackTintColor(const Color& c);
};

// A red rounded badge with a short text ("3", "99+"); hidden while the text is empty. It keeps its
// centre and grows to fit the text.
class BadgeView : public View {
public:
    BadgeView();
    std::string value() const;
    void setValue(const std::string& v);
    void setBadgeColor(const Color& c);
    void setTextColor(const Color& c);
    void setFont(const Font& f);
    Size sizeThatFits(Size size) const override;
};

} // namespace ui
