// Text fields, text views, search bars and the keyboard announcements.
#include "platform/ui/TextInput.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <functional>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace fnd = zavrel::foundation;

// ---- keyboard announcements

namespace {

bool g_keyboardVisible = false;
// While this is above zero, keyboardReleased() does nothing, so the input that loses the focus
// does not announce a keyboard that the next input needs at once. It is a count and not a flag, so
// that a begin nested inside another does not end the outer one's protection early.
int g_switching = 0; // focus moves from one text input to another

// keyboardFrame() reads these four keys back, so both places must spell them alike.
fnd::Dictionary frameValue(const Rect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

void postKeyboard(bool show) {
    // nominalKeyboardFrame() has no height, so both frames come out equal: on a 320 by 480 screen
    // each is (0, 480, 320, 0). A listener that makes room by the frame's height moves nothing,
    // yet it still gets the Will and Did pair it may be waiting for.
    const Rect on = nominalKeyboardFrame();
    const Rect off = on.offsetBy(0, on.height());
    fnd::Dictionary info{{KeyboardFrameBeginUserInfoKey, frameValue(show ? off : on)},
                         {KeyboardFrameEndUserInfoKey, frameValue(show ? on : off)},
                         {KeyboardAnimationDurationUserInfoKey, 0.25},
                         {KeyboardAnimationCurveUserInfoKey, 7}};
    auto& nc = fnd::NotificationCenter::defaultCenter();
    nc.postNotificationName(show ? KeyboardWillShowNotification : KeyboardWillHideNotification, nullptr,
                            info);
    nc.postNotificationName(show ? KeyboardDidShowNotification : KeyboardDidHideNotification, nullptr, info);
}

// The flag changes before the notifications go out, so a listener that asks isKeyboardVisible()
// gets the new state, and one that starts another edit from inside the notification does not
// announce the keyboard twice.
void keyboardNeeded() {
    if (g_keyboardVisible) return;
    g_keyboardVisible = true;
    postKeyboard(true);
}

// Called at the end of endTextEditing(). During a switch between two inputs the keyboard counts as
// still up, and the new input's keyboardNeeded() then finds it visible and posts nothing either.
void keyboardReleased() {
    if (g_switching || !g_keyboardVisible) return;
    g_keyboardVisible = false;
    postKeyboard(false);
}

QString toQ(const std::string& s) {
    return QString::fromStdString(s);
}

// Byte offset in UTF-8 of a position in a QString.
size_t utf8Offset(const QString& s, int pos) {
    // Qt counts UTF-16 units while the delegates' ranges count UTF-8 bytes. In "aéb" position 2
    // lies after one byte for "a" and two for "é", so the result is 3.
    return size_t(s.left(pos).toUtf8().size());
}

// The characters of `text` the keyboard has keys for. A digit of any script (a full-width one pasted
// from an East Asian text, an Arabic-Indic one) is the key of its value, and a full-width sign the sign.
QString keptByKeyboard(KeyboardType k, const QString& text) {
    QString extra;
    switch (k) {
    case KeyboardType::NumberPad:
        break;
    case KeyboardType::PhonePad:
        extra = "+*#,;";
        break;
    case KeyboardType::DecimalPad:
        extra = ".,";
        break;
    // Other keyboards take the text untouched, without the normalization below, so
    // allowedByKeyboard() holds for whatever is typed on them.
    default:
        return text;
    }
    // Compatibility normalization turns full-width signs into their plain forms before the test,
    // and digitValue() maps the digits of other scripts. On a phone pad "＋1 (2٣)" becomes "+123":
    // the space and the brackets have no key and drop out.
    QString kept;
    for (QChar c : text.normalized(QString::NormalizationForm_KC)) {
        if (c.isDigit())
            kept += QChar('0' + c.digitValue());
        else if (extra.contains(c))
            kept += c;
    }
    return kept;
}

// Besides LF and CR these are the vertical tab, the form feed, the next-line control and the
// Unicode line and paragraph separators. The last two are not control characters by category, so
// asOneLine() would let them through without this test.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// What a one-line field takes of a text: never a line break, whatever road the text comes by. The line
// breaks at either end go (a copied line's end, which a password or an id must not keep, even as a
// space); inside, a line break (a CR LF pair counts as one) and every other control character (a tab)
// become a space, so that the words stay apart and nothing of them is lost.
QString asOneLine(const QString& text) {
    // Traced on "\r\na\r\nb\tc\n", nine characters: from stops at 2 and to at 8, the inner CR LF
    // gives one space and the tab another, so the result is "a b c". A text of nothing but line
    // breaks leaves from equal to to and comes out empty.
    int from = 0, to = int(text.size());
    while (from < to && isLineBreak(text.at(from)))
        ++from;
    while (to > from && isLineBreak(text.at(to - 1)))
        --to;
    QString out;
    out.reserve(to - from);
    for (int i = from; i < to; ++i) {
        const QChar c = text.at(i);
        // The index moves on to the LF while c still holds the CR, so the pair is written as a
        // single space.
        if (c == '\r' && i + 1 < to && text.at(i + 1) == '\n') ++i;
        out += (isLineBreak(c) || c.category() == QChar::Other_Control) ? QChar(' ') : c;
    }
    return out;
}

// The text goes in as it is: the keyboard keeps every character unchanged.
bool allowedByKeyboard(KeyboardType k, const QString& text) {
    // An empty text passes on every keyboard, which lets deletions through. A full-width digit on
    // a number pad does not pass, since filtering changes it; LineEdit::keyPressEvent() relies on
    // that to send it through enter() instead.
    return keptByKeyboard(k, text) == text;
}

// The clipboard's text a key asks to paste (Ctrl+V, Shift+Insert, ...), or null for any other key.
std::optional<QString> pastedByKey(QKeyEvent* e) {
    if (!e->matches(QKeySequence::Paste)) return std::nullopt;
    return QApplication::clipboard()->text();
}

// The desktop's selection, which a middle click pastes; null where the desktop has none.
std::optional<QString> primarySelection() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection()) return std::nullopt;
    return clipboard->text(QClipboard::Selection);
}

// What an input method commits, passed through `enter` (which returns what it lets in); the event's
// composing text goes on as it is.
QInputMethodEvent committedThrough(QInputMethodEvent* e,
                                   const std::function<QString(const QString&)>& enter) {
    // The event is rebuilt because its commit text has to change before the editor sees it. An
    // empty commit, as sent while a word is still being composed, does not go through `enter`, so
    // the delegate is not asked about composing.
    QInputMethodEvent passed(e->preeditString(), e->attributes());
    passed.setCommitString(e->commitString().isEmpty() ? QString() : enter(e->commitString()),
                           e->replacementStart(), e->replacementLength());
    return passed;
}

// The edit a key press would make: characters [from, to) replaced by `text`. False for keys that do
// not change the text (arrows, shortcuts, ...).
bool proposedEdit(QKeyEvent* e, const QString& current, int selStart, int selEnd, int& from, int& to,
                  QString& text) {
    // The edit starts as the selection, or as an empty range at the caret, and is widened below
    // only for Backspace and Delete without a selection. Positions are in UTF-16 units, and the
    // ranges are only proposed here: the editor makes the change itself once the caller lets the
    // key through.
    from = selStart;
    to = selEnd;
    text.clear();
    // A cut with nothing selected changes nothing, so it is not put to the delegate.
    if (e->matches(QKeySequence::Cut)) return from != to;
    // With nothing selected the range grows back by one character, which is two units for a
    // surrogate pair: with the caret at 2 right after an emoji, from becomes 0, so the delegate is
    // not offered half a character.
    if (e->key() == Qt::Key_Backspace) {
        // At the start the edit is empty, but it is still proposed: as on the phone, a delegate learns
        // of a backspace on an empty field (a contact field removes its last entry with it).
        if (from == to && from > 0) from -= (from >= 2 && current.at(from - 1).isLowSurrogate()) ? 2 : 1;
        return true;
    }
    if (e->key() == Qt::Key_Delete) {
        // Delete mirrors Backspace forwards, but at the end of the text it proposes nothing, so
        // the delegate hears of no edit there.
        if (from == to) {
            if (to >= current.size()) return false;
            to += current.at(to).isHighSurrogate() ? 2 : 1;
        }
        return true;
    }
    // This test comes after Backspace and Delete, so those keys are still proposed as edits with a
    // modifier held, while other Ctrl or Meta combinations count as shortcuts.
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString t = e->text();
    // Some keys carry a control character as their text, Escape for one. They are no edit, apart
    // from a line feed and a tab.
    if (t.isEmpty() || !(t.at(0).isPrint() || t == "\n" || t == "\t")) return false;
    text = t;
    return true;
}

// The layer's edit menu in place of an editor's own, which would be drawn inside the view under
// whatever covers it (the Keypad's keys) and leave its clicks to them.
void showEditMenu(View& input) {
    // The input has to be the first responder before the menu opens; if its delegate refuses
    // editing, no menu appears.
    if (!input.isFirstResponder() && !input.becomeFirstResponder()) return;
    auto& menu = MenuController::sharedMenuController();
    menu.setTargetRect(input.bounds(), &input);
    menu.setMenuVisible(true);
}

// Shared focus rules of text inputs: become and resign first responder with the keyboard announced.
template <class Ask, class Did>
bool beginTextEditing(View* self, QWidget* editor, bool& editing, Ask shouldBegin, Did didBegin) {
    // An input that already has the role reports success without asking the delegate again. This
    // is what stops the loop when the setFocus() below comes back through focusInEvent().
    if (self->isFirstResponder()) return true;
    if (!self->canBecomeFirstResponder() || !shouldBegin()) return false;
    // Taking the role makes the former input resign inside this call, and the raised count keeps
    // its keyboardReleased() silent. The call names View's version explicitly, since the virtual
    // one would lead straight back into this function.
    ++g_switching;
    const bool ok = self->View::becomeFirstResponder();
    --g_switching;
    if (!ok) return false;
    // `editing` is set before the callbacks because refreshDecorations(), which a text field runs
    // first in didBegin, chooses the clear button and the side views by it.
    editing = true;
    if (!editor->hasFocus()) editor->setFocus(Qt::OtherFocusReason);
    didBegin();
    keyboardNeeded();
    return true;
}

// The counterpart of beginTextEditing(). A refusal by shouldEnd leaves the role, the flag and the
// focus as they were. Giving up an input that does not have the role counts as success and calls
// no delegate.
template <class Ask, class Did>
bool endTextEditing(View* self, QWidget* editor, bool& editing, Ask shouldEnd, Did didEnd) {
    if (!self->isFirstResponder()) return true;
    if (!shouldEnd()) return false;
    // The role goes before the widget focus does, so the focusOutEvent() that clearing the focus
    // sets off finds no first responder and does not start a second end of editing.
    self->View::resignFirstResponder();
    editing = false;
    // An embedded editor hears of its focus loss through its proxy only: its own clearFocus() forgets
    // the focus without telling it, and its caret would go on blinking beside the next field's.
    if (QGraphicsProxyWidget* proxy = editor->graphicsProxyWidget(); proxy && editor->hasFocus())
        proxy->clearFocus();
    if (editor->hasFocus()) editor->clearFocus();
    didEnd();
    keyboardReleased();
    return true;
}

// What the edit menu can do on an editor's text, in terms both editors share.
struct EditableText {
    bool selected = false;   // some text is selected
    bool everything = false; // all of it is
    bool empty = true;       // there is no text
    bool editable = false;   // the text can change
    bool concealed = false;  // a password: never copied out
};

// Decides by name what the edit menu offers; an unknown name is refused. With "abc" fully selected
// in an editable field, cut, copy and remove are offered, but neither select nor selectAll. A
// password loses cut and copy but keeps remove, as that puts nothing on the clipboard.
bool canEdit(const EditableText& t, const std::string& name) {
    if (name == action::cut) return t.selected && t.editable && !t.concealed;
    if (name == action::copy) return t.selected && !t.concealed;
    if (name == action::paste) return t.editable && !QApplication::clipboard()->text().isEmpty();
    if (name == action::remove) return t.selected && t.editable;
    if (name == action::select) return !t.selected && !t.empty;
    if (name == action::selectAll) return !t.empty && !t.everything;
    return false;
}

} // namespace

Rect nominalKeyboardFrame() {
    // The keyboard is the desk's: it takes no room, so a screen keeps its layout while typing.
    const Rect s = screenBounds();
    return Rect(0, s.height(), s.width(), 0);
}

bool isKeyboardVisible() {
    return g_keyboardVisible;
}

// The inverse of frameValue() for a notification's user info. A missing key gives a default Rect,
// so listeners need no check of their own before reading it.
Rect keyboardFrame(const fnd::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return {};
    const fnd::Value& v = it->second;
    auto num = [&](const char* k) { return v.get(k).toDouble(); };
    return Rect(num("x"), num("y"), num("width"), num("height"));
}

// ---- TextField

namespace {

class ClearButton : public Button {
protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        const double d = 14;
        // The disc is centred in whatever size the button has. In the 22 point square that
        // layoutEdit() gives it, 4 points stay free on each side, so the clickable area is larger
        // than the drawing.
        const Rect c(r.midX() - d / 2, r.midY() - d / 2, d, d);
        gc.setFillColor(Color::rgb(180, 180, 180));
        gc.fillEllipse(c);
        gc.setStrokeColor(Color::white());
        gc.setLineWidth(1.5);
        gc.drawLine({c.x() + 4, c.y() + 4}, {c.maxX() - 4, c.maxY() - 4});
        gc.drawLine({c.maxX() - 4, c.y() + 4}, {c.x() + 4, c.maxY() - 4});
    }
};

class TextFieldPrivate;

// The Qt editor inside a TextField. Its overrides catch the roads by which text and focus arrive
// and put them to TextFieldPrivate before QLineEdit acts. An override that passed an event on
// unchecked would let text in past the keyboard filter, the length limit and the delegate.
class LineEdit : public QLineEdit {
public:
    LineEdit(QWidget* parent, TextFieldPrivate* d) : QLineEdit(parent), d_(d) {}
    TextFieldPrivate* d_;
    // Text from anywhere but the keys (a paste, the selection, a drop, the edit menu) enters as typed
    // text does: what the keyboard has no keys for is left out, then the length limit and the delegate
    // have their say.
    void enter(const QString& incoming);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // The characters [from, to) that typing replaces now: the selection, or none at the caret.
    std::pair<int, int> replaced() const {
        // In "hello" with "ell" selected this gives {1, 4}; with a bare caret at 2 it gives {2,
        // 2}. selectionStart() is -1 without a selection, hence the two cases.
        const int a = hasSelectedText() ? selectionStart() : cursorPosition();
        return {a, hasSelectedText() ? a + int(selectedText().size()) : a};
    }
};

// Holds a text field's settings and its Qt editor. The text itself, the placeholder and the
// password mode live in the editor and are read back from there, so they have no second copy to
// keep in step. `edit` exists only once didCreateItem() has run, and the code below uses it
// without a null check.
class TextFieldPrivate : public ControlPrivate {
public:
    LineEdit* edit = nullptr;
    Weak<TextFieldDelegate> delegate;
    bool editing = false;
    Font font = Font::systemFont(17);
    Color color = Color::black();
    Color placeholderColor = Color::rgb(199, 199, 205);
    TextAlignment align = TextAlignment::Left;
    KeyboardType keyboard = KeyboardType::Default;
    ReturnKeyType returnKey = ReturnKeyType::Default;
    AutocapitalizationType autocap = AutocapitalizationType::Sentences;
    TextFieldViewMode clearMode = TextFieldViewMode::Never;
    TextBorderStyle border = TextBorderStyle::None;
    Image background;
    std::shared_ptr<View> left, right;
    TextFieldViewMode leftMode = TextFieldViewMode::Always, rightMode = TextFieldViewMode::Always;
    // Set exactly while the clear button is on show: refreshDecorations() makes it and drops it,
    // and layoutEdit() takes a non-null pointer to mean that it needs room.
    std::shared_ptr<ClearButton> clear;
    // Zero means no limit. The count is in UTF-16 units, so an emoji outside the basic plane takes
    // two of them.
    size_t maxLength = 0;

    // The cast holds because the TextField constructor is what creates this object; TF() rests on
    // the same pairing.
    TextField* field() const { return static_cast<TextField*>(q); }

    QWidget* editorWidget() const override { return edit; }
    void didCreateItem() override {
        QObject* w = item;
        edit = new LineEdit(nullptr, this);
        edit->setFrame(false);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->setStyleSheet("QLineEdit { background: transparent; border: none; }");
        // textEdited reports the user's edits and insert(), but not setText(), so text set by the
        // program sends no EditingChanged. The item is the connection's context, so the connection
        // ends with it.
        QObject::connect(edit, &QLineEdit::textEdited, w, [this](const QString&) {
            refreshDecorations();
            field()->sendActionsForControlEvents(EditingChanged);
        });
        embed(edit);
        applyLook();
    }

    // Never matches none of the three cases and so stays hidden whether or not the field is being
    // edited.
    static bool modeShows(TextFieldViewMode m, bool editing) {
        return m == TextFieldViewMode::Always || (m == TextFieldViewMode::WhileEditing && editing) ||
               (m == TextFieldViewMode::UnlessEditing && !editing);
    }

    // Pushes the stored look into the editor, so a setter that changes a font, a colour or the
    // alignment has to call it. The text colour is set for every palette group, which makes the
    // fading of a disabled field come from the alpha here and not from Qt's own disabled grey.
    void applyLook() {
        edit->setFont(toQFont(font));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, toQColor(enabled ? color : color.withAlpha(0.45)));
        pal.setColor(QPalette::PlaceholderText, toQColor(placeholderColor));
        edit->setPalette(pal);
        edit->setAlignment((align == TextAlignment::Center  ? Qt::AlignHCenter
                            : align == TextAlignment::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft) |
                           Qt::AlignVCenter);
    }

    EdgeInsets padding() const {
        return border == TextBorderStyle::None ? EdgeInsets{} : EdgeInsets{0, 7, 0, 7};
    }

    // Brings the clear button and the side views in line with the text, the editing state, the
    // modes and the enabled state. Whatever changes one of these must call it afterwards; it ends
    // with a new layout because the room left for the text may have changed.
    void refreshDecorations() {
        const bool showClear = modeShows(clearMode, editing) && !edit->text().isEmpty() && enabled;
        if (showClear && !clear) {
            clear = std::make_shared<ClearButton>();
            clear->addTarget(
                [this] {
                    // Clearing is not put to allowEdit(): the delegate has a question of its own
                    // for it. QLineEdit::clear() does not emit textEdited, so the decorations and
                    // the EditingChanged action are seen to here.
                    if (delegate && !delegate->textFieldShouldClear(*field())) return;
                    edit->clear();
                    refreshDecorations();
                    field()->sendActionsForControlEvents(EditingChanged);
                },
                TouchUpInside);
            q->addSubview(clear);
        } else if (!showClear && clear) {
            clear->removeFromSuperview();
            clear.reset();
        }
        if (left) left->setHidden(!modeShows(leftMode, editing));
        // The clear button and the right view share the right edge, and the clear button wins
        // while it is there.
        if (right) right->setHidden(!modeShows(rightMode, editing) || clear);
        layoutEdit();
    }

    void layoutEdit() {
        // Side views take their width from the two edges and the editor gets what remains. In a
        // field 100 wide with a border, x0 starts at 7 and x1 at 93. A left view 22 wide moves x0
        // to 29, the clear button sits at 71 to 93 with a gap of 2, and the editor spans 29 to 69.
        const EdgeInsets pad = padding();
        double x0 = pad.left, x1 = frame.width() - pad.right;
        if (left && !left->isHidden()) {
            const Rect f = left->frame();
            left->setFrame(Rect(x0, (frame.height() - f.height()) / 2, f.width(), f.height()));
            x0 += f.width();
        }
        if (clear) {
            clear->setFrame(Rect(x1 - 22, (frame.height() - 22) / 2, 22, 22));
            x1 -= 24;
        } else if (right && !right->isHidden()) {
            const Rect f = right->frame();
            right->setFrame(Rect(x1 - f.width(), (frame.height() - f.height()) / 2, f.width(), f.height()));
            x1 -= f.width();
        }
        // In a field too narrow for its decorations x1 can fall below x0, so the width is held at
        // zero or more. The editor is a Qt widget measured in pixels, while the frames above are
        // in points.
        edit->setGeometry(toPixels(Rect(x0, 0, std::max(0.0, x1 - x0), frame.height())).toRect());
    }

    void geometryChanged() override { layoutEdit(); }

    void paintContent(QPainter& p) override {
        const double s = scale();
        const QRectF r(QPointF(0, 0), pixelSize());
        // A background image replaces the border drawing altogether, though padding() still
        // follows the border style.
        if (!background.isNull()) {
            drawImageIn(p, background, r, ContentMode::ScaleToFill);
            return;
        }
        switch (border) {
        case TextBorderStyle::None:
            break;
        case TextBorderStyle::Line:
            p.setPen(QPen(Qt::black, s));
            // A stroke is centred on its path, so the rectangle shrinks by half the pen width to
            // keep the whole line inside the view: at scale 2 the pen is 2 pixels wide and the
            // inset is 1.
            p.drawRect(r.adjusted(s / 2, s / 2, -s / 2, -s / 2));
            break;
        case TextBorderStyle::Bezel:
            p.setPen(QPen(QColor(120, 120, 120), s));
            p.setBrush(Qt::white);
            p.drawRect(r.adjusted(s / 2, s / 2, -s / 2, -s / 2));
            break;
        case TextBorderStyle::RoundedRect:
            p.setPen(QPen(QColor(204, 204, 204), s));
            p.setBrush(Qt::white);
            p.drawRoundedRect(r.adjusted(s / 2, s / 2, -s / 2, -s / 2), 5 * s, 5 * s);
            break;
        }
    }

    // The gate for user edits, given as [from, to) of `current` replaced by `replacement`. The
    // delegate comes last, so it is asked only about edits that the keyboard and the limit already
    // let through. It changes nothing itself; the caller makes the edit on true.
    bool allowEdit(const QString& current, int from, int to, const QString& replacement) {
        if (!allowedByKeyboard(keyboard, replacement)) return false;
        // With a limit of 4 and "abcd" in the field, typing over one selected letter gives 4 - 1 +
        // 1 = 4 and passes, while typing at the caret gives 5 and is refused. A pure deletion
        // passes in any case, so a longer text put in by setText() can still be shortened.
        if (maxLength && size_t(current.size() - (to - from) + replacement.size()) > maxLength &&
            replacement.size() > 0)
            return false;
        if (!delegate) return true;
        // The delegate gets a location and a length in UTF-8 bytes: replacing the "é" of "aéb" is
        // positions 1 to 2 here, so a is 1, b is 3 and the range is {1, 2}.
        const size_t a = utf8Offset(current, from), b = utf8Offset(current, to);
        return delegate->shouldChangeCharactersInRange(*field(), Range{a, b - a}, replacement.toStdString());
    }

    void returnPressed() {
        // The delegate or an action may drop the last reference to this field, for instance by
        // closing its screen. The local reference keeps the field alive until the calls below are
        // done; for a field that no shared pointer owns it is null and holds nothing.
        auto keep = q->weak_from_this().lock();
        if (delegate) delegate->textFieldShouldReturn(*field());
        // Return ends the editing by itself only when someone listens for EditingDidEndOnExit;
        // otherwise the delegate resigns the field if it wants that.
        if (field()->hasTargets(EditingDidEndOnExit)) {
            field()->sendActionsForControlEvents(EditingDidEndOnExit);
            field()->resignFirstResponder();
        }
    }
};

TextFieldPrivate* TF(const View* v) {
    return static_cast<TextFieldPrivate*>(v->d());
}

void LineEdit::enter(const QString& incoming) {
    if (isReadOnly()) return;
    // Line breaks go first and the keyboard filter runs on the result: on a number pad "12 34\n"
    // becomes "12 34" and then "1234".
    const QString kept = keptByKeyboard(d_->keyboard, asOneLine(incoming));
    const auto [a, b] = replaced();
    // When nothing usable is left the edit is dropped before the delegate is asked, so pasting
    // letters into a number field does not wipe out its selection.
    if (!kept.isEmpty() && d_->allowEdit(text(), a, b, kept))
        insert(kept); // tells of the edit as typing does
}

// Return and paste are taken out first, then a key that would change the text is put to
// allowEdit(), and whatever remains (arrows, copy, an approved edit) goes to QLineEdit. A refused
// key is accepted all the same, so that it does not travel on to a parent.
void LineEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The field may be gone once returnPressed() comes back, so only the event is touched
        // after it.
        d_->returnPressed();
        return e->accept();
    }
    // QLineEdit would paste the clipboard by itself, past the filter and the delegate, so the
    // paste key must not reach it.
    if (const auto pasted = pastedByKey(e)) {
        enter(*pasted);
        return e->accept();
    }
    int from, to;
    QString text;
    const auto [a, b] = replaced();
    if (proposedEdit(e, this->text(), a, b, from, to, text)) {
        // A key of another script's digit goes in as that digit's own key.
        if (!text.isEmpty() && !allowedByKeyboard(d_->keyboard, text)) {
            // A letter on a number pad lands here too: enter() filters it down to nothing, and the
            // key has no effect.
            enter(text);
            return e->accept();
        }
        if (!d_->allowEdit(this->text(), from, to, text)) return e->accept();
    }
    QLineEdit::keyPressEvent(e);
}

void LineEdit::mouseReleaseEvent(QMouseEvent* e) {
    // The middle button pastes the desktop's selection where it was pressed (the press put the caret
    // there).
    if (e->button() == Qt::MiddleButton) {
        if (const auto selection = primarySelection(); selection && !isReadOnly()) {
            // The selection's text is already copied into `selection`, so dropping the highlight
            // loses nothing. Without this, enter() would replace a selection instead of inserting
            // at the caret.
            deselect();
            enter(*selection);
        }
        return e->accept();
    }
    QLineEdit::mouseReleaseEvent(e);
}

void LineEdit::dropEvent(QDropEvent* e) {
    // Text moved inside the field is already the field's.
    if (e->source() == this) return QLineEdit::dropEvent(e);
    if (isReadOnly() || !e->mimeData()->hasText()) return e->ignore();
    // Setting the caret also clears the selection, so dropped text is inserted at the drop point
    // and does not replace what was selected elsewhere.
    setCursorPosition(cursorPositionAt(e->pos()));
    enter(e->mimeData()->text());
    e->acceptProposedAction();
}

void LineEdit::inputMethodEvent(QInputMethodEvent* e) {
    // The filtered text is handed back instead of being inserted here, because QLineEdit has to
    // process the event itself to end or update the composition. A refused commit becomes empty
    // while the composing state still moves on.
    QInputMethodEvent passed = committedThrough(e, [this](const QString& committed) {
        const QString kept = keptByKeyboard(d_->keyboard, asOneLine(committed));
        const auto [a, b] = replaced();
        return d_->allowEdit(text(), a, b, kept) ? kept : QString();
    });
    QLineEdit::inputMethodEvent(&passed);
}

void LineEdit::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    showEditMenu(*d_->q);
}

// A click or the Tab key gives the widget the focus before the view knows of it, so the role of
// first responder is requested from here. If the field or its delegate refuses, the focus is given
// back, and no caret blinks in a field that is not being edited.
void LineEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!d_->q->isFirstResponder() && !d_->field()->becomeFirstResponder()) clearFocus();
}

void LineEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Losing the window's focus is no end of editing.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    // When endTextEditing() took the focus away, the role is already gone and this does nothing.
    // It acts when the focus left by another road, such as Tab or a click elsewhere.
    if (d_->q->isFirstResponder()) d_->field()->resignFirstResponder();
}

} // namespace

TextField::TextField() : Control(std::make_unique<TextFieldPrivate>()) {
    setFrame(Rect(0, 0, 100, 31));
}
TextField::TextField(const Rect& frame) : TextField() {
    setFrame(frame);
}
// Editing ends while the object is still a TextField: from a base class destructor the override
// below would no longer be reached, and the delegate, the actions and the keyboard announcement
// would be left out.
TextField::~TextField() {
    if (isFirstResponder()) resignFirstResponder();
}

std::string TextField::text() const {
    return TF(this)->edit->text().toStdString();
}
// Text from the program goes straight in: no keyboard filter, no length limit, no delegate and no
// EditingChanged. The decorations are refreshed by hand because the clear button depends on
// whether there is text.
void TextField::setText(const std::string& t) {
    TF(this)->edit->setText(toQ(t));
    TF(this)->refreshDecorations();
}
std::string TextField::placeholder() const {
    return TF(this)->edit->placeholderText().toStdString();
}
void TextField::setPlaceholder(const std::string& p) {
    TF(this)->edit->setPlaceholderText(toQ(p));
}
void TextField::setPlaceholderColor(const Color& c) {
    TF(this)->placeholderColor = c;
    TF(this)->applyLook();
}
Font TextField::font() const {
    return TF(this)->font;
}
void TextField::setFont(const Font& f) {
    TF(this)->font = f;
    TF(this)->applyLook();
}
Color TextField::textColor() const {
    return TF(this)->color;
}
void TextField::setTextColor(const Color& c) {
    TF(this)->color = c;
    TF(this)->applyLook();
}
TextAlignment TextField::textAlignment() const {
    return TF(this)->align;
}
void TextField::setTextAlignment(TextAlignment a) {
    TF(this)->align = a;
    TF(this)->applyLook();
}
bool TextField::isSecureTextEntry() const {
    return TF(this)->edit->echoMode() == QLineEdit::Password;
}
void TextField::setSecureTextEntry(bool on) {
    TF(this)->edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}
KeyboardType TextField::keyboardType() const {
    return TF(this)->keyboard;
}
// Applies to later input; text already in the field stays as it is. The input method hint is no
// more than advice, and keptByKeyboard() is what actually holds the field to its keys.
void TextField::setKeyboardType(KeyboardType k) {
    TF(this)->keyboard = k;
    const bool digits =
        k == KeyboardType::NumberPad || k == KeyboardType::PhonePad || k == KeyboardType::DecimalPad;
    TF(this)->edit->setInputMethodHints(digits ? Qt::ImhDialableCharactersOnly : Qt::ImhNone);
}
ReturnKeyType TextField::returnKeyType() const {
    return TF(this)->returnKey;
}
void TextField::setReturnKeyType(ReturnKeyType r) {
    TF(this)->returnKey = r;
}
AutocapitalizationType TextField::autocapitalizationType() const {
    return TF(this)->autocap;
}
void TextField::setAutocapitalizationType(AutocapitalizationType a) {
    TF(this)->autocap = a;
}
TextFieldViewMode TextField::clearButtonMode() const {
    return TF(this)->clearMode;
}
void TextField::setClearButtonMode(TextFieldViewMode m) {
    TF(this)->clearMode = m;
    TF(this)->refreshDecorations();
}
TextBorderStyle TextField::borderStyle() const {
    return TF(this)->border;
}
// The border decides the side padding, so the editor has to be laid out again as well as the frame
// redrawn.
void TextField::setBorderStyle(TextBorderStyle s) {
    TF(this)->border = s;
    TF(this)->layoutEdit();
    setNeedsDisplay();
}
void TextField::setBackgroundImage(const Image& image) {
    TF(this)->background = image;
    setNeedsDisplay();
}
// A null view just removes the present one. The old view leaves the hierarchy before its pointer
// is overwritten, since afterwards nothing here could reach it. setRightView() follows the same
// order.
void TextField::setLeftView(std::shared_ptr<View> v, TextFieldViewMode mode) {
    auto* d = TF(this);
    if (d->left) d->left->removeFromSuperview();
    d->left = std::move(v);
    d->leftMode = mode;
    if (d->left) addSubview(d->left);
    d->refreshDecorations();
}
void TextField::setRightView(std::shared_ptr<View> v, TextFieldViewMode mode) {
    auto* d = TF(this);
    if (d->right) d->right->removeFromSuperview();
    d->right = std::move(v);
    d->rightMode = mode;
    if (d->right) addSubview(d->right);
    d->refreshDecorations();
}
View* TextField::leftView() const {
    return TF(this)->left.get();
}
View* TextField::rightView() const {
    return TF(this)->right.get();
}
void TextField::setMaxLength(size_t n) {
    TF(this)->maxLength = n;
}
TextFieldDelegate* TextField::delegate() const {
    return TF(this)->delegate;
}
void TextField::setDelegate(TextFieldDelegate* d) {
    TF(this)->delegate = d;
}
bool TextField::isEditing() const {
    return TF(this)->editing;
}
// Null while the button is not showing. The pointer should not be kept, because
// refreshDecorations() destroys the button when it hides it and makes a new one the next time.
View* TextField::clearButton() const {
    return TF(this)->clear.get();
}

bool TextField::canBecomeFirstResponder() const {
    return isEnabled() && !isHidden();
}

// The decorations are refreshed before anyone is told, so the delegate and the EditingDidBegin
// listeners see the field in its editing layout. The delegate hears first, then the actions, and
// the keyboard is announced after both.
bool TextField::becomeFirstResponder() {
    auto* d = TF(this);
    return beginTextEditing(
        this, d->edit, d->editing,
        [&] { return !d->delegate || d->delegate->textFieldShouldBeginEditing(*this); },
        [&] {
            d->refreshDecorations();
            if (d->delegate) d->delegate->textFieldDidBeginEditing(*this);
            sendActionsForControlEvents(EditingDidBegin);
        });
}

// Also reached from focusOutEvent(), setEnabled() and the destructor. The delegate's refusal makes
// it return false and leaves the field in editing.
bool TextField::resignFirstResponder() {
    auto* d = TF(this);
    return endTextEditing(
        this, d->edit, d->editing,
        [&] { return !d->delegate || d->delegate->textFieldShouldEndEditing(*this); },
        [&] {
            d->refreshDecorations();
            if (d->delegate) d->delegate->textFieldDidEndEditing(*this);
            sendActionsForControlEvents(EditingDidEnd);
        });
}

// Editing ends first, so a disabled field does not keep the caret and the keyboard. The look and
// the decorations come after Control::setEnabled() because both read the `enabled` flag that it
// changes.
void TextField::setEnabled(bool on) {
    if (!on && isFirstResponder()) resignFirstResponder();
    Control::setEnabled(on);
    TF(this)->edit->setEnabled(on);
    TF(this)->applyLook();
    TF(this)->refreshDecorations();
}

bool TextField::canPerformAction(const std::string& name) const {
    const LineEdit* e = TF(this)->edit;
    return canEdit({e->hasSelectedText(), e->hasSelectedText() && e->selectedText() == e->text(),
                    e->text().isEmpty(), isEnabled() && !e->isReadOnly(), isSecureTextEntry()},
                   name);
}

// True means that the action was available, not that the text changed: the delegate may still
// refuse the edit. A cut is a copy followed by the same removal as `remove`, so after a refusal
// the text is on the clipboard and also still in the field.
bool TextField::performAction(const std::string& name) {
    if (!canPerformAction(name)) return false;
    auto* d = TF(this);
    LineEdit* e = d->edit;
    if (name == action::copy || name == action::cut) e->copy();
    if (name == action::cut || name == action::remove) {
        // Taking text out is an edit the delegate may refuse, as Backspace is.
        const int a = e->selectionStart(), b = a + int(e->selectedText().size());
        if (d->allowEdit(e->text(), a, b, QString())) e->del();
    } else if (name == action::paste) {
        e->enter(QApplication::clipboard()->text());
    } else if (name == action::select) {
        // The caret goes back to the start of its word and the selection then extends forward:
        // from 5 in "foo bar" it moves to 4 and selects up to 7.
        e->cursorWordBackward(false);
        e->cursorWordForward(true);
    } else if (name == action::selectAll) {
        e->selectAll();
    }
    return true;
}

// ---- TextView

namespace {

class TextViewPrivate;

// The multi-line counterpart of LineEdit. Qt already gathers pastes and drops in
// insertFromMimeData(), so that one override stands in for the separate mouse and drop handlers
// which the one-line editor needs.
class PlainEdit : public QPlainTextEdit {
public:
    PlainEdit(QWidget* parent, TextViewPrivate* d) : QPlainTextEdit(parent), d_(d) {}
    TextViewPrivate* d_;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Every road text takes in (a paste, the selection's middle click, a drop) comes through here and
    // enters as typed text does.
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override {
        // An ignored event travels on, so a scrolling view around a text view with scrolling off
        // can still use the wheel.
        if (!scrollEnabled) return e->ignore();
        QPlainTextEdit::wheelEvent(e);
    }

public:
    // setViewportMargins() is protected in Qt; this opens it to TextViewPrivate.
    void setInsets(const QMargins& m) { setViewportMargins(m); }
    bool scrollEnabled = true;
};

class TextViewPrivate : public ViewPrivate {
public:
    PlainEdit* edit = nullptr;
    Weak<TextViewDelegate> delegate;
    bool editing = false;
    // Set while setText() replaces the text. QPlainTextEdit emits textChanged for program changes
    // too, unlike QLineEdit's textEdited, and the delegate should hear only of the others.
    bool programChange = false;
    Font font = Font::systemFont(12);
    Color color = Color::black();
    TextAlignment align = TextAlignment::Left;
    KeyboardType keyboard = KeyboardType::Default;
    ReturnKeyType returnKey = ReturnKeyType::Default;
    EdgeInsets inset;

    TextView* view() const { return static_cast<TextView*>(q); }

    QWidget* editorWidget() const override { return edit; }
    void didCreateItem() override {
        QObject* w = item;
        edit = new PlainEdit(nullptr, this);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setStyleSheet("QPlainTextEdit { background: transparent; }");
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QObject::connect(edit, &QPlainTextEdit::textChanged, w, [this] {
            if (!programChange && delegate) delegate->textViewDidChange(*view());
        });
        embed(edit);
        applyLook();
    }
    void applyLook() {
        // Insets are kept in points and the margins are whole pixels: at scale 1.5 an inset of 8
        // becomes 12, and one of 5 becomes 7.5 and rounds to 8.
        const double s = scale();
        edit->setInsets(QMargins(int(std::lround(inset.left * s)), int(std::lround(inset.top * s)),
                                 int(std::lround(inset.right * s)), int(std::lround(inset.bottom * s))));
        edit->setVerticalScrollBarPolicy(edit->scrollEnabled ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
        edit->setFont(toQFont(font));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, toQColor(color));
        // The inset margins show the view behind, as the text's own background does.
        pal.setColor(QPalette::Window, Qt::transparent);
        edit->setPalette(pal);
        // The option is read, changed and written back, so that its other settings survive a
        // change of the alignment.
        QTextOption opt = edit->document()->defaultTextOption();
        opt.setAlignment(align == TextAlignment::Center  ? Qt::AlignHCenter
                         : align == TextAlignment::Right ? Qt::AlignRight
                                                         : Qt::AlignLeft);
        edit->document()->setDefaultTextOption(opt);
    }
    void geometryChanged() override { edit->setGeometry(QRectF(QPointF(0, 0), pixelSize()).toRect()); }

    // The same gate as the text field's, without a length limit; the range again reaches the
    // delegate in UTF-8 bytes.
    bool allowEdit(const QString& current, int from, int to, const QString& replacement) {
        if (!allowedByKeyboard(keyboard, replacement)) return false;
        if (!delegate) return true;
        const size_t a = utf8Offset(current, from), b = utf8Offset(current, to);
        return delegate->shouldChangeTextInRange(*view(), Range{a, b - a}, replacement.toStdString());
    }
};

TextViewPrivate* TV(const View* v) {
    return static_cast<TextViewPrivate*>(v->d());
}

void PlainEdit::keyPressEvent(QKeyEvent* e) {
    // A read-only view takes no edits, so keys such as arrows and copy go to Qt without the
    // delegate being asked.
    if (isReadOnly()) return QPlainTextEdit::keyPressEvent(e);
    QTextCursor c = textCursor();
    const QString current = toPlainText();
    int from, to;
    QString text;
    const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Return is handled apart because its key text is a carriage return, which proposedEdit() does
    // not count as an edit; the delegate would miss it. It is offered as "\n", so a delegate can
    // use it to send or close, and a number pad refuses it.
    if (isReturn) {
        from = c.selectionStart();
        to = c.selectionEnd();
        text = "\n";
        if (!d_->allowEdit(current, from, to, text)) return e->accept();
        c.insertText("\n");
        return e->accept();
    }
    // paste() ends in insertFromMimeData(), where the text is filtered and the delegate asked, so
    // nothing is checked twice here.
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return e->accept();
    }
    if (proposedEdit(e, current, c.selectionStart(), c.selectionEnd(), from, to, text) &&
        !d_->allowEdit(current, from, to, text))
        return e->accept();
    QPlainTextEdit::keyPressEvent(e);
}

void PlainEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) return;
    // Line breaks stay in, as this editor has many lines; on the digit keyboards they drop out
    // with everything else that has no key. If nothing remains, the selection is left alone.
    const QString kept = keptByKeyboard(d_->keyboard, source->text());
    const QTextCursor c = textCursor();
    if (!kept.isEmpty() && d_->allowEdit(toPlainText(), c.selectionStart(), c.selectionEnd(), kept))
        insertPlainText(kept);
}

void PlainEdit::inputMethodEvent(QInputMethodEvent* e) {
    QInputMethodEvent passed = committedThrough(e, [this](const QString& committed) {
        const QString kept = keptByKeyboard(d_->keyboard, committed);
        const QTextCursor c = textCursor();
        return d_->allowEdit(toPlainText(), c.selectionStart(), c.selectionEnd(), kept) ? kept : QString();
    });
    QPlainTextEdit::inputMethodEvent(&passed);
}

void PlainEdit::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    if (!isReadOnly()) showEditMenu(*d_->q);
}

// The same agreement between widget focus and first responder as in LineEdit: the focus stays only
// if the view gets the role.
void PlainEdit::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    if (!d_->q->isFirstResponder() && !d_->view()->becomeFirstResponder()) clearFocus();
}

void PlainEdit::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (d_->q->isFirstResponder()) d_->view()->resignFirstResponder();
}

} // namespace

TextView::TextView() : View(std::make_unique<TextViewPrivate>()) {
    setBackgroundColor(Color::white());
}
TextView::TextView(const Rect& frame) : TextView() {
    setFrame(frame);
}
TextView::~TextView() {
    if (isFirstResponder()) resignFirstResponder();
}

std::string TextView::text() const {
    return TV(this)->edit->toPlainText().toStdString();
}
void TextView::setText(const std::string& t) {
    auto* d = TV(this);
    // The flag covers just the replacement, so the delegate is not told of it. setPlainText() also
    // puts the caret at the start, which is why it is moved afterwards.
    d->programChange = true;
    d->edit->setPlainText(toQ(t));
    d->programChange = false;
    // As on the phone the caret waits after the text, so typing goes on from what is there (a
    // composer opened with "@name ").
    d->edit->moveCursor(QTextCursor::End);
}
Font TextView::font() const {
    return TV(this)->font;
}
void TextView::setFont(const Font& f) {
    TV(this)->font = f;
    TV(this)->applyLook();
}
Color TextView::textColor() const {
    return TV(this)->color;
}
void TextView::setTextColor(const Color& c) {
    TV(this)->color = c;
    TV(this)->applyLook();
}
TextAlignment TextView::textAlignment() const {
    return TV(this)->align;
}
void TextView::setTextAlignment(TextAlignment a) {
    TV(this)->align = a;
    TV(this)->applyLook();
}
bool TextView::isEditable() const {
    return !TV(this)->edit->isReadOnly();
}
void TextView::setEditable(bool on) {
    // Editing ends before the view becomes read-only, so that the delegate and the keyboard
    // listeners hear of the end.
    if (!on && isFirstResponder()) resignFirstResponder();
    TV(this)->edit->setReadOnly(!on);
}
KeyboardType TextView::keyboardType() const {
    return TV(this)->keyboard;
}
void TextView::setKeyboardType(KeyboardType k) {
    TV(this)->keyboard = k;
}
ReturnKeyType TextView::returnKeyType() const {
    return TV(this)->returnKey;
}
void TextView::setReturnKeyType(ReturnKeyType r) {
    TV(this)->returnKey = r;
}
TextViewDelegate* TextView::delegate() const {
    return TV(this)->delegate;
}
void TextView::setDelegate(TextViewDelegate* d) {
    TV(this)->delegate = d;
}
bool TextView::isEditing() const {
    return TV(this)->editing;
}

// Measures the wrapped text at the editor's present width, so the frame has to be set before the
// result means anything. Although const, it sets the document's text width. The width returned is
// the frame's own, not that of the longest line.
Size TextView::contentSize() const {
    auto* d = TV(this);
    QTextDocument* doc = d->edit->document();
    doc->setTextWidth(d->edit->viewport()->width());
    // A plain text layout counts lines; turn them into pixels with the font's line spacing.
    double lines = 0;
    // A block is one paragraph and may wrap into several lines. One that is empty or has no layout
    // yet still counts as a line.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // The document margin is in pixels and counts twice, top and bottom; the insets are in points
    // and are added after the division. Three lines of 20 pixels with a margin of 4 at scale 2 and
    // insets of 8 give 68 / 2 + 16 = 50.
    const double px = lines * QFontMetricsF(toQFont(d->font)).lineSpacing() + 2 * doc->documentMargin();
    return {frame().width(), std::ceil(px / scale() + d->inset.top + d->inset.bottom)};
}

EdgeInsets TextView::textContainerInset() const {
    return TV(this)->inset;
}
void TextView::setTextContainerInset(const EdgeInsets& inset) {
    TV(this)->inset = inset;
    TV(this)->applyLook();
}
bool TextView::isScrollEnabled() const {
    return TV(this)->edit->scrollEnabled;
}
void TextView::setScrollEnabled(bool on) {
    auto* d = TV(this);
    d->edit->scrollEnabled = on;
    // With scrolling off the user has no wheel or scroll bar to get back to the start, so the text
    // returns to its top first.
    if (!on) d->edit->verticalScrollBar()->setValue(0);
    d->applyLook();
}

// The inverse of setSelectedRange(), in UTF-8 bytes. In "é\nb" with the "b" selected, the
// positions 2 and 3 become the bytes 3 and 4, so the range is {3, 1}.
Range TextView::selectedRange() const {
    const QTextCursor c = TV(this)->edit->textCursor();
    const QString t = TV(this)->edit->toPlainText();
    const size_t a = utf8Offset(t, c.selectionStart()), b = utf8Offset(t, c.selectionEnd());
    return {a, b - a};
}

namespace {
// A UTF-8 byte offset back to a position in the QString.
int qtPosition(const QString& s, size_t bytes) {
    // Cuts the UTF-8 form at the offset and counts the UTF-16 units of what is left. "aé" has 3
    // bytes: an offset of 3 gives 2, and so does 10, since anything past the end is held at the
    // end. Offsets are expected to fall between characters.
    const QByteArray u = s.toUtf8();
    return QString::fromUtf8(u.left(int(std::min<size_t>(bytes, size_t(u.size()))))).size();
}
} // namespace

void TextView::setSelectedRange(Range r) {
    auto* d = TV(this);
    const QString t = d->edit->toPlainText();
    QTextCursor c = d->edit->textCursor();
    // The first call places both the anchor and the caret, the second moves only the caret, so the
    // range ends up selected with the caret at its end. The cursor is a copy and takes effect
    // through setTextCursor().
    c.setPosition(qtPosition(t, r.location));
    c.setPosition(qtPosition(t, r.location + r.length), QTextCursor::KeepAnchor);
    d->edit->setTextCursor(c);
}

void TextView::scrollRangeToVisible(Range r) {
    // Qt scrolls to the caret, so the caret is moved to the end of the range. The former selection
    // is lost by this.
    setSelectedRange(Range{r.location + r.length, 0});
    TV(this)->edit->ensureCursorVisible();
}

// A read-only view refuses the role, so clicking into it opens no keyboard: focusInEvent() gives
// the focus back.
bool TextView::canBecomeFirstResponder() const {
    return isEditable() && !isHidden();
}

bool TextView::becomeFirstResponder() {
    auto* d = TV(this);
    return beginTextEditing(
        this, d->edit, d->editing,
        [&] { return !d->delegate || d->delegate->textViewShouldBeginEditing(*this); },
        [&] {
            if (d->delegate) d->delegate->textViewDidBeginEditing(*this);
        });
}

bool TextView::resignFirstResponder() {
    auto* d = TV(this);
    return endTextEditing(
        this, d->edit, d->editing,
        [&] { return !d->delegate || d->delegate->textViewShouldEndEditing(*this); },
        [&] {
            if (d->delegate) d->delegate->textViewDidEndEditing(*this);
        });
}

bool TextView::canPerformAction(const std::string& name) const {
    const PlainEdit* e = TV(this)->edit;
    // Qt's character count includes the closing paragraph mark: "abc" counts 4, so a selection of
    // 3 is everything.
    const QTextCursor c = e->textCursor();
    const bool empty = e->document()->isEmpty();
    return canEdit({c.hasSelection(),
                    c.hasSelection() && c.selectedText().size() == e->document()->characterCount() - 1, empty,
                    !e->isReadOnly(), false},
                   name);
}

// As for the text field, true tells that the action was available and not that the delegate let
// the edit happen.
bool TextView::performAction(const std::string& name) {
    if (!canPerformAction(name)) return false;
    auto* d = TV(this);
    PlainEdit* e = d->edit;
    QTextCursor c = e->textCursor();
    if (name == action::copy || name == action::cut) e->copy();
    if (name == action::cut || name == action::remove) {
        if (d->allowEdit(e->toPlainText(), c.selectionStart(), c.selectionEnd(), QString())) {
            // The removal goes through the document, so textChanged follows and the delegate hears
            // of the change as it does after typing.
            c.removeSelectedText();
            e->setTextCursor(c);
        }
    } else if (name == action::paste) {
        e->paste(); // through insertFromMimeData, as every paste
    } else if (name == action::select) {
        c.select(QTextCursor::WordUnderCursor);
        e->setTextCursor(c);
    } else if (name == action::selectAll) {
        e->selectAll();
    }
    return true;
}

// ---- SearchBar

namespace {

// The sign at the left of a search field. It takes no interaction of its own. The handle starts at
// 3 right and 3 below the circle's centre (10.5, 6.5), about 4.2 away and so just inside the
// radius of 4.5, which joins the two strokes.
class MagnifierView : public View {
public:
    MagnifierView() {
        setFrame(Rect(0, 0, 22, 16));
        setUserInteractionEnabled(false);
    }

protected:
    void drawRect(GraphicsContext& gc, const Rect&) override {
        gc.setStrokeColor(Color::rgb(142, 142, 147));
        gc.setLineWidth(1.5);
        gc.strokeEllipse(Rect(6, 2, 9, 9));
        gc.drawLine({13.5, 9.5}, {17, 13});
    }
};

} // namespace

// Stands between the inner text field and the search bar's delegate: it receives the field's
// questions and passes them on with the bar in the field's place. Without a delegate everything is
// allowed. The bar owns it, so the plain pointer back to the bar stays valid.
struct SearchBar::State : TextFieldDelegate {
    SearchBar* bar = nullptr;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> cancel;
    Weak<SearchBarDelegate> delegate;
    Color barTint = Color::rgb(201, 201, 206);

    bool textFieldShouldBeginEditing(TextField&) override {
        return !delegate || delegate->searchBarShouldBeginEditing(*bar);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (delegate) delegate->searchBarTextDidBeginEditing(*bar);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (delegate) delegate->searchBarTextDidEndEditing(*bar);
    }
    // The range goes through unchanged, in UTF-8 bytes as TextFieldPrivate::allowEdit() made it.
    bool shouldChangeCharactersInRange(TextField&, Range r, const std::string& s) override {
        return !delegate || delegate->shouldChangeTextInRange(*bar, r, s);
    }
    // The Return key is the search button here. It does not end the editing, so the delegate
    // resigns the bar if the keyboard should go.
    bool textFieldShouldReturn(TextField&) override {
        if (delegate) delegate->searchButtonClicked(*bar);
        return true;
    }
    // Clearing needs no consent; the delegate learns of it through textDidChange(), since the
    // clear button sends EditingChanged.
    bool textFieldShouldClear(TextField&) override { return true; }
};

SearchBar::SearchBar() : s_(std::make_unique<State>()) {
    s_->bar = this;
    setBackgroundColor(s_->barTint);
    s_->field = std::make_shared<TextField>();
    s_->field->setBorderStyle(TextBorderStyle::RoundedRect);
    s_->field->setFont(Font::systemFont(14));
    s_->field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    s_->field->setReturnKeyType(ReturnKeyType::Search);
    s_->field->setLeftView(std::make_shared<MagnifierView>());
    s_->field->setPlaceholder(localized("Search"));
    s_->field->setDelegate(s_.get());
    // Changes of the text reach the delegate by this action and not through State, because the
    // field's delegate is asked before an edit and the new text exists only after it. setText()
    // sends no such action, so the program's own changes are not reported.
    s_->field->addTarget(
        [this] {
            if (s_->delegate) s_->delegate->textDidChange(*this, text());
        },
        EditingChanged);
    addSubview(s_->field);
    setFrame(Rect(0, 0, 320, 44));
    // Laid out now: a view under construction cannot ask for a later pass, and one made before it is
    // anyone's (a table header) would keep its field at the field's first size.
    layoutSubviews();
}

SearchBar::SearchBar(const Rect& frame) : SearchBar() {
    setFrame(frame);
    // The constructor called first laid the bar out at 320 by 44, so it is laid out again for the
    // given frame.
    layoutSubviews();
}
SearchBar::~SearchBar() {
    // The field is shared and may still be referenced elsewhere when the bar goes, and even its
    // destructor may call its delegate. State dies with the bar, so the field has to let go of it
    // first.
    s_->field->setDelegate(nullptr);
}

std::string SearchBar::text() const {
    return s_->field->text();
}
void SearchBar::setText(const std::string& t) {
    s_->field->setText(t);
}
std::string SearchBar::placeholder() const {
    return s_->field->placeholder();
}
void SearchBar::setPlaceholder(const std::string& p) {
    s_->field->setPlaceholder(p);
}
bool SearchBar::showsCancelButton() const {
    return s_->cancel != nullptr;
}

// The second argument is ignored, and the button appears or goes at once. It is made anew each
// time, so changes made through cancelButton() do not outlast hiding it, and that pointer must not
// be kept.
void SearchBar::setShowsCancelButton(bool on, bool) {
    // Without this a repeated call to show it would add a second button and lose track of the
    // first.
    if (on == showsCancelButton()) return;
    if (on) {
        s_->cancel = std::make_shared<Button>(ButtonType::System);
        s_->cancel->setTitle(localized("Cancel"));
        s_->cancel->setTitleFont(Font::systemFont(15));
        s_->cancel->addTarget(
            [this] {
                if (s_->delegate) s_->delegate->cancelButtonClicked(*this);
            },
            TouchUpInside);
        addSubview(s_->cancel);
    } else {
        s_->cancel->removeFromSuperview();
        s_->cancel.reset();
    }
    layoutSubviews();
}

void SearchBar::setBarTintColor(const Color& c) {
    s_->barTint = c;
    setBackgroundColor(c);
}
SearchBarDelegate* SearchBar::delegate() const {
    return s_->delegate;
}
void SearchBar::setDelegate(SearchBarDelegate* d) {
    s_->delegate = d;
}
TextField* SearchBar::textField() const {
    return s_->field.get();
}
Button* SearchBar::cancelButton() const {
    return s_->cancel.get();
}
// The inner field is what takes the role, so the bar's own isFirstResponder() is not the way to
// ask whether it is being edited.
bool SearchBar::becomeFirstResponder() {
    return s_->field->becomeFirstResponder();
}
bool SearchBar::resignFirstResponder() {
    return s_->field->resignFirstResponder();
}

// Works inwards from the right edge. In a bar of 320 by 44 the field spans 8 to 312, so it is 304
// wide. A cancel button 50 wide takes 262 to 312, and a gap of 6 leaves the field 248. A bar too
// narrow for both gives the field a width of zero.
void SearchBar::layoutSubviews() {
    const Rect b = bounds();
    double right = b.width() - 8;
    if (s_->cancel) {
        const double w = s_->cancel->sizeThatFits({}).width;
        s_->cancel->setFrame(Rect(right - w, (b.height() - 30) / 2, w, 30));
        right -= w + 6;
    }
    s_->field->setFrame(Rect(8, (b.height() - 28) / 2, std::max(0.0, right - 8), 28));
}

} // namespace ui
