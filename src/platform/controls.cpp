// Control values and attributes in the caller's types.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSpinBox>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/binary_switch.h"
#include "platform/files.h"
#include "platform/internal.h"
#include "platform/marks_internal.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/ui_errors.h"
#include "platform/ui_panels.h"

namespace platform {
namespace {

// A value on its way into or out of a control.
struct Value {
    // Tells which field counts: i for Int, d for Double, text for Text. None means the control
    // holds no value, which callers must keep apart from 0 and from an empty text.
    enum class Type { None, Int, Double, Text } type = Type::None;
    long long i = 0;
    double d = 0.0;
    QString text;

    // Fills d as well, whereas ofDouble leaves i at 0, so look at type before reading i.
    static Value ofInt(long long v) { return {Type::Int, v, static_cast<double>(v), {}}; }
    static Value ofDouble(double v) { return {Type::Double, 0, v, {}}; }
    static Value ofText(QString t) { return {Type::Text, 0, 0.0, std::move(t)}; }
};

// The number that a ring's first item stands for. A widget without the property yields 0, because
// an invalid QVariant converts to 0.
int valueBase(const QWidget* w) {
    return w->property("valueBase").toInt();
}

// Accepts blanks around the number but nothing else beside it: " 12.5 " gives 12.5, "12 V" and an
// empty text give nothing. The conversion uses the C locale, so the decimal sign is a point. NaN
// is dropped here because the clamping further on cannot order it; infinity passes.
std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(v)) return std::nullopt;
    return v;
}

QString numberText(double v) {
    // Whole numbers are written without exponent or fraction, so 5.0 becomes "5". The limit lies
    // just below 2^53, up to which a double holds every integer exactly, and it keeps the cast
    // within long long.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15)
        return QString::number(static_cast<long long>(v));
    // The shortest text that reads back as the same double: 0.1 stays "0.1".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

long long clampToRange(double v, long long lo, long long hi) {
    // Both limits are tested before rounding, so infinity and huge values never reach llround,
    // whose result would be unspecified for them. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3. v must not be NaN, which would pass both tests.
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return std::llround(v);
}

// The one place that turns a widget into a Value; the number, text and JSON readers all go through
// it. The casts rely on rec.kind matching the widget's real class, so a new kind needs a case here
// or it reads as None.
Value readValue(const CtrlRecord& rec) {
    QWidget* w = rec.widget;
    switch (rec.kind) {
    case CtrlKind::Button:
        return Value::ofInt(0);
    case CtrlKind::Toggle:
    case CtrlKind::Switch:
    case CtrlKind::Check:
    case CtrlKind::Radio:
        return Value::ofInt(static_cast<QAbstractButton*>(w)->isChecked());
    case CtrlKind::IntNumeric:
        return Value::ofInt(static_cast<QSpinBox*>(w)->value());
    case CtrlKind::DoubleNumeric:
        return Value::ofDouble(static_cast<QDoubleSpinBox*>(w)->value());
    case CtrlKind::Ring: {
        const int index = static_cast<QComboBox*>(w)->currentIndex();
        // Without a selection the index is -1. Adding a base of 1 would turn that into 0, which
        // looks like a real value, so None is returned instead.
        if (index < 0) return {};
        return Value::ofInt(static_cast<long long>(index) + valueBase(w));
    }
    case CtrlKind::Slider:
        return Value::ofInt(static_cast<QAbstractSlider*>(w)->value());
    case CtrlKind::TextEdit:
        return Value::ofText(static_cast<QLineEdit*>(w)->text());
    case CtrlKind::Text:
        return Value::ofText(static_cast<QLabel*>(w)->text());
    default:
        return {};
    }
}

void afterTextChange(const CtrlRecord& rec, const QString& text) {
    // A control that sizes itself must be refitted after each new text, or a longer one would be
    // cut off.
    if (rec.autoSize) rec.widget->adjustSize();
    if (isStatusLine(rec.widget)) noteStatusText(text);
}

int writeText(const CtrlRecord& rec, const QString& text) {
    QWidget* w = rec.widget;
    // Keeps a change made by the program from running the handlers meant for a person's edits. The
    // blocker lasts until the function returns, so it also covers afterTextChange.
    const QSignalBlocker quiet(w);
    if (rec.kind == CtrlKind::Text)
        static_cast<QLabel*>(w)->setText(text);
    else if (rec.kind == CtrlKind::TextEdit)
        static_cast<QLineEdit*>(w)->setText(text);
    else
        return UIE_BAD_VALUE;
    afterTextChange(rec, text);
    return 0;
}

// Text typed but not yet committed: the box shows something other than its value.
bool editing(const QAbstractSpinBox* box) {
    return !box->isReadOnly() && box->hasFocus();
}

// A number into a control of any kind. `asText` is the caller's own rendering of it.
int writeNumber(const CtrlRecord& rec, double v, const QString& asText) {
    QWidget* w = rec.widget;
    // Refused before the switch: NaN cannot be clamped, and compared with 0.0 it would switch a
    // toggle on.
    if (std::isnan(v)) return UIE_BAD_VALUE;
    switch (rec.kind) {
    case CtrlKind::Toggle:
    case CtrlKind::Switch:
    case CtrlKind::Check:
    case CtrlKind::Radio: {
        const QSignalBlocker quiet(w);
        // Anything but zero means on, so 0.5 and -1 both check the button.
        static_cast<QAbstractButton*>(w)->setChecked(v != 0.0);
        return 0;
    }
    // A spin box lays out and repaints its text even for the value it shows, and the loops
    // write their displays on every frame. A box a person is typing into is set all the same.
    case CtrlKind::IntNumeric: {
        auto* box = static_cast<QSpinBox*>(w);
        // In a box from 0 to 100, 250 becomes 100 and 2.6 becomes 3. The limits are applied before
        // the comparison below, so writing 250 again is recognised as no change.
        const int next = static_cast<int>(clampToRange(v, box->minimum(), box->maximum()));
        if (box->value() == next && !editing(box)) return 0;
        const QSignalBlocker quiet(w);
        box->setValue(next);
        return 0;
    }
    case CtrlKind::DoubleNumeric: {
        auto* box = static_cast<QDoubleSpinBox*>(w);
        // Infinity ends at the nearer limit. The box itself rounds to its number of decimals when
        // the value is set, so with two decimals 0.123 is held as 0.12.
        const double next = std::clamp(v, box->minimum(), box->maximum());
        if (box->value() == next && !editing(box)) return 0;
        const QSignalBlocker quiet(w);
        box->setValue(next);
        return 0;
    }
    case CtrlKind::Slider: {
        auto* slider = static_cast<QAbstractSlider*>(w);
        const QSignalBlocker quiet(w);
        // Clamped while still a double; casting an out-of-range double to int would be undefined.
        slider->setValue(static_cast<int>(clampToRange(v, slider->minimum(), slider->maximum())));
        return 0;
    }
    case CtrlKind::Ring: {
        auto* box = static_cast<QComboBox*>(w);
        // A ring takes whole numbers only and never rounds to a neighbouring item. The finite test
        // is needed because trunc leaves infinity equal to itself.
        if (!std::isfinite(v) || v != std::trunc(v)) return UIE_BAD_VALUE;
        // With a base of 1 and three items, the values 1 to 3 select the indexes 0 to 2, while 0
        // and 4 are refused.
        const double index = v - valueBase(w);
        // A value without an item leaves the selection as it is.
        if (index < 0 || index >= box->count()) return UIE_BAD_VALUE;
        const QSignalBlocker quiet(w);
        box->setCurrentIndex(static_cast<int>(index));
        return 0;
    }
    case CtrlKind::Text:
    case CtrlKind::TextEdit:
        // The caller's rendering is used because v has lost the original type; an int 7 arrives
        // here as "7".
        return writeText(rec, asText);
    default:
        return UIE_BAD_VALUE;
    }
}

// Tries the meanings of a text in order: plain text for text controls, an item's label for a ring,
// then a number for whatever is left. In a ring with base 0 and the labels "10" and "20", "10"
// picks the first item by its label, while "1" matches no label and selects the second by number.
int writeString(const CtrlRecord& rec, const QString& text) {
    if (rec.kind == CtrlKind::Text || rec.kind == CtrlKind::TextEdit) return writeText(rec, text);
    if (rec.kind == CtrlKind::Ring) {
        auto* box = static_cast<QComboBox*>(rec.widget.data());
        const int index = box->findText(text, Qt::MatchExactly);
        if (index >= 0) {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(index);
            return 0;
        }
    }
    const auto v = parseNumber(text);
    // Text that is neither a label nor a number leaves the control as it was.
    if (!v) return UIE_BAD_VALUE;
    return writeNumber(rec, *v, text);
}

// The control's value as a number, or nothing when it holds none.
std::optional<double> numberOf(const CtrlRecord& rec) {
    const Value v = readValue(rec);
    switch (v.type) {
    case Value::Type::Int:
        return static_cast<double>(v.i);
    case Value::Type::Double:
        return v.d;
    case Value::Type::Text:
        // A text control counts as a number when its whole text parses as one: "12.5" gives 12.5,
        // "abc" gives nothing.
        return parseNumber(v.text);
    default:
        return std::nullopt;
    }
}

// Shared by the numeric GetCtrlVal overloads. Panel, control and pointer are checked in that
// order, each with its own code where one exists, and *out is written only on success, so the
// caller's variable keeps its old content after an error.
template <typename T> int readInto(int panel, int control, T* out) {
    if (!panelRecord(panel)) return UIE_BAD_PANEL;
    const CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec) return UIE_BAD_CONTROL;
    if (!out) return UIE_BAD_VALUE;
    const auto v = numberOf(*rec);
    if (!v) return UIE_BAD_VALUE;
    // Floating-point targets take the value by plain conversion; only integer targets are rounded
    // and saturated.
    if constexpr (std::is_floating_point_v<T>) {
        *out = static_cast<T>(*v);
    } else {
        // Saturate: a value outside the caller's type keeps its nearest representable one.
        *out = static_cast<T>(
            clampToRange(*v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    return 0;
}

// Text copied into a caller's buffer, cut at a character boundary when it does not fit.
void copyText(const QString& text, char* out, std::size_t size) {
    // Sizes are counted in UTF-8 bytes, not characters. size must be at least 1, since room for
    // the terminator is taken from it; the callers check this.
    QByteArray bytes = text.toUtf8();
    std::size_t n = static_cast<std::size_t>(bytes.size());
    // Equality counts as too long, because the terminator needs a byte of its own.
    if (n >= size) {
        n = size - 1;
        // Bytes of the form 10xxxxxx continue a character. If the first byte left out is one, the
        // cut falls inside that character, so n moves back to its start. "aé" is the bytes 61 C3
        // A9; with size 3, n goes from 2 to 1 and the result is "a".
        while (n > 0 &&
               (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, bytes.constData(), n);
    out[n] = '\0';
}

QString textOf(const CtrlRecord& rec) {
    const Value v = readValue(rec);
    switch (v.type) {
    case Value::Type::Int:
        // A ring is an Int to readValue, but its text is the label of the selected item, not the
        // number.
        if (rec.kind == CtrlKind::Ring)
            return static_cast<QComboBox*>(rec.widget.data())->currentText();
        return QString::number(v.i);
    case Value::Type::Double:
        // Uses the decimals of the box, so 1.5 in a box with three decimals gives "1.500", as
        // displayed.
        return QString::number(v.d, 'f',
                               static_cast<QDoubleSpinBox*>(rec.widget.data())->decimals());
    case Value::Type::Text:
        return v.text;
    default:
        return {};
    }
}

// Colours are 0xRRGGBB. The mask drops whatever sits above the low 24 bits, so 0xFF0000 is red and
// -1 comes out as white.
QColor rgb(int color) {
    return QColor::fromRgb(static_cast<QRgb>(color & 0xFFFFFF));
}
int rgbInt(const QColor& c) {
    // QRgb carries alpha in its top byte; masking it off keeps the result non-negative and equal
    // to what rgb was given.
    return static_cast<int>(c.rgb() & 0xFFFFFF);
}

void setTextColor(QWidget* w, int color) {
    QPalette pal = w->palette();
    // Widget classes draw their text with different palette roles, so all three are set and the
    // caller need not know the class.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, rgb(color));
    w->setPalette(pal);
}

void setBackground(QWidget* w, int color) {
    QPalette pal = w->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, rgb(color));
    w->setPalette(pal);
    // Without this a plain child widget such as a label shows its parent through, and the new
    // colour would not appear.
    w->setAutoFillBackground(true);
}

QString fontFamilyFor(const QString& requested) {
    // An empty name, "NIApp" and a family that is not installed all give the application's font.
    // Capitals do not matter in the search for installed families.
    if (requested.isEmpty() || requested == QLatin1String("NIApp") ||
        !QFontDatabase::families().contains(requested, Qt::CaseInsensitive))
        return QApplication::font().family();
    return requested;
}

// A control's position is kept relative to its panel, whatever group box holds it.
QPoint panelPos(int panel, const QWidget* w) {
    const QWidget* p = panelWidget(panel);
    const QWidget* parent = w->parentWidget();
    // A control at (10, 20) in a group box that sits at (100, 50) on the panel is reported at
    // (110, 70). Without a panel or a parent the widget's own position is used.
    return (p && parent) ? parent->mapTo(p, w->pos()) : w->pos();
}

void movePanelPos(int panel, QWidget* w, QPoint pos) {
    const QWidget* p = panelWidget(panel);
    QWidget* parent = w->parentWidget();
    // The inverse of panelPos: the panel position is converted to the parent's coordinates, which
    // is what move expects. The two must stay a pair, since setting one coordinate reads the other
    // through panelPos and writes both back.
    w->move((p && parent) ? parent->mapFrom(p, pos) : pos);
}

void applyFont(const CtrlRecord& rec, const QFont& f) {
    rec.widget->setFont(f);
    // A new font changes the space the text needs, so a self-sizing control is refitted at once.
    if (rec.autoSize) rec.widget->adjustSize();
}

} // namespace

QString highResolutionImage(const QString& path, qreal devicePixelRatio) {
    if (devicePixelRatio <= 1.0) return path;
    const QFileInfo info(path);
    const QString name = info.completeSuffix().isEmpty()
                             ? info.baseName() + QStringLiteral("@2x")
                             : info.baseName() + QStringLiteral("@2x.") + info.completeSuffix();
    const QString sharper = info.dir().filePath(name);
    return QFileInfo(sharper).isFile() ? sharper : path;
}

// A ring is given as its number, not its label, and a control without a value as null, distinct
// from 0 and "".
QJsonValue ctrlValueJson(const CtrlRecord& rec) {
    const Value v = readValue(rec);
    switch (v.type) {
    case Value::Type::Int:
        return QJsonValue(static_cast<qint64>(v.i));
    case Value::Type::Double:
        return QJsonValue(v.d);
    case Value::Type::Text:
        return QJsonValue(v.text);
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

} // namespace platform

using namespace platform;

namespace {
// Common entry of the calls below: resolves panel and control, reports which of the two is
// unknown, and runs f only when both exist. What f returns becomes the result of the call.
template <typename F> int withCtrl(int panel, int control, F&& f) {
    if (!panelRecord(panel)) return UIE_BAD_PANEL;
    CtrlRecord* rec = ctrlRecord(panel, control);
    if (!rec) return UIE_BAD_CONTROL;
    return f(*rec);
}
// A value set by the program may make an edit sent or unsent; its signals are blocked.
int afterSet(const CtrlRecord& rec, int result) {
    // The write is evaluated as an argument, so it is complete by the time this runs. It runs
    // after a refused write too, and the result code passes through untouched.
    noteValueSet(rec.widget);
    return result;
}
} // namespace

// ---- values -----------------------------------------------------------------------------------

int SetCtrlVal(int panel, int control, int value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) {
        return afterSet(rec, writeNumber(rec, value, QString::number(value)));
    });
}

int SetCtrlVal(int panel, int control, unsigned value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) {
        return afterSet(rec, writeNumber(rec, value, QString::number(value)));
    });
}

int SetCtrlVal(int panel, int control, double value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) {
        // For a text control the number is rendered by numberText, so 3.0 shows as "3"; other
        // controls get the double itself.
        return afterSet(rec, writeNumber(rec, value, numberText(value)));
    });
}

int SetCtrlVal(int panel, int control, const char* value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) {
        // Null is refused before afterSet, so nothing is written and no set is noted.
        if (!value) return static_cast<int>(UIE_BAD_VALUE);
        return afterSet(rec, writeString(rec, QString::fromUtf8(value)));
    });
}

int GetCtrlVal(int panel, int control, int* value) {
    return readInto(panel, control, value);
}
// Saturates at the limits of the type: -5 reads as 0 and 70000 as 65535.
int GetCtrlVal(int panel, int control, unsigned short* value) {
    return readInto(panel, control, value);
}
int GetCtrlVal(int panel, int control, unsigned* value) {
    return readInto(panel, control, value);
}
int GetCtrlVal(int panel, int control, float* value) {
    return readInto(panel, control, value);
}
int GetCtrlVal(int panel, int control, double* value) {
    return readInto(panel, control, value);
}

int GetCtrlVal(int panel, int control, char* value, std::size_t size) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) {
        if (!value || size == 0) return static_cast<int>(UIE_BAD_VALUE);
        // textOf gives an empty string for a control without a value. Testing for None first makes
        // that an error, while an empty text control succeeds with "".
        if (readValue(rec).type == Value::Type::None) return static_cast<int>(UIE_BAD_VALUE);
        copyText(textOf(rec), value, size);
        return 0;
    });
}

// ---- attributes ---------------------------------------------------------------------------------

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) -> int {
        QWidget* w = rec.widget;
        switch (attribute) {
        case ATTR_DIMMED:
            // A locked control stays dimmed; what was asked holds once it is unlocked.
            if (lockWanted(w, value != 0)) return 0;
            // Reached only when no lock holds the control. The caption is a separate widget, so it
            // has to be dimmed along with it.
            w->setEnabled(value == 0);
            if (rec.caption) rec.caption->setEnabled(value == 0);
            return 0;
        case ATTR_VISIBLE:
            w->setVisible(value != 0);
            if (rec.caption) rec.caption->setVisible(value != 0);
            return 0;
        case ATTR_TEXT_POINT_SIZE: {
            // QFont does not accept pixel sizes of zero or less.
            if (value <= 0) return UIE_BAD_VALUE;
            // Panel positions are pixels, so text sizes are too: a header laid out in
            // pixels then fits whatever the screen's resolution.
            QFont f = w->font();
            f.setPixelSize(value);
            applyFont(rec, f);
            return 0;
        }
        case ATTR_TEXT_COLOR:
            setTextColor(w, value);
            return 0;
        // Both attributes end in the same palette roles, so setting one replaces the other, and
        // reading either gives the colour set last.
        case ATTR_TEXT_BGCOLOR:
        case ATTR_FRAME_COLOR:
            setBackground(w, value);
            return 0;
        case ATTR_LEFT:
            // Only x changes; y is read back in panel coordinates, so the result is right inside a
            // group box too.
            movePanelPos(panel, w, {value, panelPos(panel, w).y()});
            return 0;
        case ATTR_TOP:
            movePanelPos(panel, w, {panelPos(panel, w).x(), value});
            return 0;
        case ATTR_WIDTH:
            if (value < 0) return UIE_BAD_VALUE;
            w->resize(value, w->height());
            return 0;
        case ATTR_HEIGHT:
            if (value < 0) return UIE_BAD_VALUE;
            w->resize(w->width(), value);
            return 0;
        default:
            // Attributes not handled above are offered to charts only; if the chart does not take
            // one either, it is reported as unknown.
            if (rec.kind == CtrlKind::Chart && chartSetAttribute(w, attribute, value)) return 0;
            return UIE_BAD_ATTRIBUTE;
        }
    });
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) -> int {
        if (!value) return UIE_BAD_VALUE;
        const QString text = QString::fromUtf8(value);
        QWidget* w = rec.widget;
        switch (attribute) {
        case ATTR_ON_TEXT:
        case ATTR_OFF_TEXT: {
            // The cast yields null for any widget that is not a BinarySwitch, so both texts exist
            // for switches alone.
            auto* sw = qobject_cast<BinarySwitch*>(w);
            if (!sw) return UIE_BAD_ATTRIBUTE;
            if (attribute == ATTR_ON_TEXT)
                sw->setOnText(text);
            else
                sw->setOffText(text);
            return 0;
        }
        case ATTR_TEXT_FONT: {
            QFont f = w->font();
            // Starts from the current font, so size and weight survive a change of family.
            f.setFamily(fontFamilyFor(text));
            applyFont(rec, f);
            return 0;
        }
        case ATTR_LABEL_TEXT:
            // The label is looked for in order: the button's own text, a group box's title, the
            // separate caption. The getter follows the same order, so a label reads back from
            // where it was set. A control with none of these reports a bad attribute.
            if (rec.kind == CtrlKind::Button || rec.kind == CtrlKind::Toggle ||
                rec.kind == CtrlKind::Check || rec.kind == CtrlKind::Radio) {
                static_cast<QAbstractButton*>(w)->setText(text);
                return 0;
            }
            if (auto* group = qobject_cast<QGroupBox*>(w)) {
                group->setTitle(text);
                return 0;
            }
            if (rec.caption) {
                rec.caption->setText(text);
                return 0;
            }
            return UIE_BAD_ATTRIBUTE;
        default:
            return UIE_BAD_ATTRIBUTE;
        }
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) -> int {
        if (!value) return UIE_BAD_VALUE;
        QWidget* w = rec.widget;
        const QWidget* p = panelWidget(panel);
        switch (attribute) {
        // Judged relative to the panel: a disabled group box around the control counts, a disabled
        // panel does not.
        case ATTR_DIMMED:
            *value = w->isEnabledTo(p) ? 0 : 1;
            return 0;
        // Likewise relative to the panel, so a control on a panel that is not shown yet still
        // reads as visible unless it or a box around it was hidden.
        case ATTR_VISIBLE:
            *value = w->isVisibleTo(p) ? 1 : 0;
            return 0;
        // pixelSize is -1 for a font whose size was given in points; the point size is returned
        // then.
        case ATTR_TEXT_POINT_SIZE:
            *value = w->font().pixelSize() > 0 ? w->font().pixelSize() : w->font().pointSize();
            return 0;
        // Reads the role this widget draws with; setTextColor fills the usual ones, so a colour
        // set there is found again.
        case ATTR_TEXT_COLOR:
            *value = rgbInt(w->palette().color(w->foregroundRole()));
            return 0;
        case ATTR_TEXT_BGCOLOR:
        case ATTR_FRAME_COLOR:
            *value = rgbInt(w->palette().color(w->backgroundRole()));
            return 0;
        case ATTR_LEFT:
            *value = panelPos(panel, w).x();
            return 0;
        case ATTR_TOP:
            *value = panelPos(panel, w).y();
            return 0;
        case ATTR_WIDTH:
            *value = w->width();
            return 0;
        case ATTR_HEIGHT:
            *value = w->height();
            return 0;
        default:
            if (rec.kind == CtrlKind::Chart && chartGetAttribute(w, attribute, value)) return 0;
            return UIE_BAD_ATTRIBUTE;
        }
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, char* value, std::size_t size) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) -> int {
        // copyText needs room for at least the terminator, so a size of 0 is refused here.
        if (!value || size == 0) return UIE_BAD_VALUE;
        QWidget* w = rec.widget;
        QString text;
        switch (attribute) {
        case ATTR_ON_TEXT:
        case ATTR_OFF_TEXT: {
            auto* sw = qobject_cast<BinarySwitch*>(w);
            if (!sw) return UIE_BAD_ATTRIBUTE;
            text = attribute == ATTR_ON_TEXT ? sw->onText() : sw->offText();
            break;
        }
        case ATTR_TEXT_FONT:
            text = w->font().family();
            break;
        case ATTR_LABEL_TEXT:
            if (rec.kind == CtrlKind::Button || rec.kind == CtrlKind::Toggle ||
                rec.kind == CtrlKind::Check || rec.kind == CtrlKind::Radio)
                text = static_cast<QAbstractButton*>(w)->text();
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                text = group->title();
            else if (rec.caption)
                text = rec.caption->text();
            else
                return UIE_BAD_ATTRIBUTE;
            break;
        default:
            return UIE_BAD_ATTRIBUTE;
        }
        copyText(text, value, size);
        return 0;
    });
}

// ---- new controls and pictures -----------------------------------------------------------------

int NewCtrl(int panel, int kind, const char* label, int top, int left) {
    PanelRecord* p = panelRecord(panel);
    if (!p) return UIE_BAD_PANEL;
    if (kind != CTRL_TEXT_MSG) return UIE_BAD_VALUE;
    // Taken from the panel's own counter, so each control made here gets a new number on that
    // panel. The caller receives it as the result and uses it in later calls.
    const int id = p->nextNewCtrl++;
    auto* text = new QLabel(p->widget);
    // Otherwise QLabel guesses the format, and a label containing tags would be rendered as rich
    // text.
    text->setTextFormat(Qt::PlainText);
    text->setText(QString::fromUtf8(label ? label : ""));
    text->setObjectName(QStringLiteral("TEXT_%1").arg(id));
    text->setProperty("ctrlId", id);
    text->setProperty("korvantPanel", panel);
    text->move(left, top);
    text->adjustSize();
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    text->show();
    CtrlRecord rec;
    rec.id = id;
    rec.name = text->objectName();
    rec.widget = text;
    rec.kind = CtrlKind::Text;
    // Makes later changes of text or font refit the label, as adjustSize did for the first text.
    rec.autoSize = true;
    // Stored before the widget is wired, so the id can already be looked up during wiring. The
    // panel widget, as parent, owns the label; the record only refers to it.
    p->controls.emplace(id, rec);
    wireNewWidget(panel, text);
    return id;
}

int DisplayImageFile(int panel, int control, const char* fileName) {
    return withCtrl(panel, control, [&](const CtrlRecord& rec) -> int {
        // Tested by class, not by kind: any control built on a QLabel can show a picture.
        auto* picture = qobject_cast<QLabel*>(rec.widget.data());
        if (!picture) return UIE_BAD_ATTRIBUTE;
        if (!fileName || !*fileName) return UIE_FILE_MISSING;
        QString path = QString::fromUtf8(fileName);
        // A relative name is tried in the project directory first and in the data directory if no
        // file is there. An absolute path is used as it is.
        if (QDir::isRelativePath(path)) {
            const QString name = path;
            std::array<char, 4096> dir{};
            if (GetProjectDir(dir.data(), dir.size()) == 0)
                path = QDir(QString::fromUtf8(dir.data())).filePath(name);
            // An installed program keeps its bitmaps with the panel file, not beside itself.
            const std::string& data = platform::DataDirectory();
            if (!QFileInfo(path).isFile() && !data.empty())
                path = QDir(QString::fromStdString(data)).filePath(name);
        }
        const QFileInfo info(path);
        // Each failure returns before setPixmap, so the picture shown so far stays.
        if (!info.isFile() || !info.isReadable()) return UIE_FILE_MISSING;
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) return UIE_FILE_FORMAT;
        // The ordinary image is always decoded first, so a sharper file that cannot be read falls
        // back to it.
        QPixmap pixmap = QPixmap::fromImage(image);
        // A bitmap drawn for twice the pixels stays sharp on a high-density screen.
        const QString sharper = highResolutionImage(path, picture->devicePixelRatioF());
        if (sharper != path) {
            QImage fine = QImageReader(sharper).read();
            if (!fine.isNull()) {
                // Makes two image pixels count as one layout pixel: a 200 by 100 bitmap takes up
                // 100 by 50. Without it the picture would appear at double size.
                fine.setDevicePixelRatio(2.0);
                pixmap = QPixmap::fromImage(fine);
            }
        }
        picture->setPixmap(pixmap);
        return 0;
    });
}
