// Panel-file parser and id-header generator (Qt Core only, so the generator
// tool does not need a display).
#include "panelfile.h"
#include "userint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkor::ui {

namespace {

// One table serves both directions: readControl looks up a kind by its name, and kindName a name
// by its kind. A new kind needs a row here and a case in readControl's switch.
struct KindName {
    CtrlKind kind;
    const char *name;
};
constexpr KindName kKinds[] = {
    {CtrlKind::Numeric, "numeric"},       {CtrlKind::Ring, "ring"},       {CtrlKind::Switch, "switch"},
    {CtrlKind::CheckBox, "checkbox"},     {CtrlKind::Led, "led"},         {CtrlKind::Meter, "meter"},
    {CtrlKind::String, "string"},         {CtrlKind::TextMsg, "textmsg"}, {CtrlKind::Command, "command"},
    {CtrlKind::Timer, "timer"},           {CtrlKind::Table, "table"},     {CtrlKind::StripChart, "stripchart"},
    {CtrlKind::Decoration, "decoration"},
};

// A fault in the file; the message already names the place.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names that pass here are written into the generated header as macro and function names, so
// spaces, dashes and a leading digit are refused.
bool isIdentifier(const QString &s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Reads one JSON object and refuses keys it does not know, so a misspelt key
// is reported instead of silently ignored.
class Obj {
public:
    // where is put in front of each message this object throws, so it should name the place as
    // closely as the caller can. A missing or null value fails the object test too.
    Obj(const QJsonValue &v, std::string where) : where_(std::move(where)) {
        if (!v.isObject())
            throw FileError(where_ + ": expected an object");
        o_ = v.toObject();
    }
    // The list must name each key the caller reads for this kind of object. A key that is read but
    // left out of the list makes a file using it fail.
    void allow(std::initializer_list<const char *> keys) const {
        for (auto it = o_.begin(); it != o_.end(); ++it) {
            if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == QLatin1String(k); }))
                throw FileError(where_ + ": unknown key \"" + it.key().toStdString() + "\"");
        }
    }
    // A key written with null counts as present, so it does not get the default; the readers below
    // refuse it by its type.
    bool has(const char *k) const { return o_.contains(QLatin1String(k)); }
    // Leaving out dflt makes the key required.
    int integer(const char *k, std::optional<int> dflt = std::nullopt) const {
        if (!has(k)) {
            if (!dflt)
                throw FileError(where_ + ": missing \"" + k + "\"");
            return *dflt;
        }
        const QJsonValue v = o_.value(QLatin1String(k));
        // JSON numbers arrive as doubles, so 3.0 is accepted as 3 and 3.5 is refused. The limit on
        // the size keeps the cast to int within range.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 2147483647.0)
            throw FileError(where_ + ": \"" + k + "\" must be a whole number");
        return static_cast<int>(d);
    }
    double number(const char *k, double dflt) const {
        if (!has(k))
            return dflt;
        const QJsonValue v = o_.value(QLatin1String(k));
        if (!v.isDouble())
            throw FileError(where_ + ": \"" + k + "\" must be a number");
        return v.toDouble();
    }
    std::string text(const char *k, const std::string &dflt = {}) const {
        if (!has(k))
            return dflt;
        const QJsonValue v = o_.value(QLatin1String(k));
        if (!v.isString())
            throw FileError(where_ + ": \"" + k + "\" must be a string");
        return v.toString().toStdString();
    }
    bool flag(const char *k, bool dflt) const {
        if (!has(k))
            return dflt;
        const QJsonValue v = o_.value(QLatin1String(k));
        if (!v.isBool())
            throw FileError(where_ + ": \"" + k + "\" must be true or false");
        return v.toBool();
    }
    // An absent optional name comes back empty, which the rest of the parser takes as no name. A
    // name that is present but empty is refused, as the pattern needs at least one character.
    std::string identifier(const char *k, bool required) const {
        if (!has(k)) {
            if (required)
                throw FileError(where_ + ": missing \"" + k + "\"");
            return {};
        }
        std::string s = text(k);
        if (!isIdentifier(QString::fromStdString(s)))
            throw FileError(where_ + ": \"" + k + "\" is not a C identifier: \"" + s + "\"");
        return s;
    }
    unsigned color(const char *k, unsigned dflt) const {
        if (!has(k))
            return dflt;
        // Exactly six hex digits are needed; short forms such as #3E6 are refused. The digits are
        // read as one number with red in the high byte, so #30E060 gives 0x30E060.
        static const QRegularExpression re(QStringLiteral("^#([0-9A-Fa-f]{6})$"));
        const auto m = re.match(QString::fromStdString(text(k)));
        if (!m.hasMatch())
            throw FileError(where_ + ": \"" + k + "\" must be a colour like \"#30E060\"");
        return m.captured(1).toUInt(nullptr, 16);
    }
    // An absent list reads as an empty one. Callers that need at least one entry test for that
    // themselves.
    QJsonArray array(const char *k) const {
        if (!has(k))
            return {};
        const QJsonValue v = o_.value(QLatin1String(k));
        if (!v.isArray())
            throw FileError(where_ + ": \"" + k + "\" must be a list");
        return v.toArray();
    }
    const std::string &where() const { return where_; }

private:
    QJsonObject o_;
    std::string where_;
};

// The range a control gets when the file gives none: the type's own, or 0 to
// 1e6 for reals.
double defaultMin(int t) {
    // The type's limits apply to integer types alone. Reals have infinite limits, which would be
    // of no use as a control's range.
    const DataType *d = dataType(t);
    return d && d->integer ? d->min : 0.0;
}
// With defaultMin this gives an unsigned char 0 to 255 and a double 0 to 1000000.
double defaultMax(int t) {
    const DataType *d = dataType(t);
    return d && d->integer ? d->max : 1e6;
}

// Whether the data type holds every number of lo..hi.
bool fits(int t, double lo, double hi) {
    const DataType *d = dataType(t);
    // A type that is not in the table sets no limits. For a ring item lo and hi are the same
    // value.
    return !d || (lo >= d->min && hi <= d->max);
}

// An absent key gives dflt, but a name the table does not know is an error and does not fall back
// to it.
int dataTypeOf(const Obj &o, int dflt) {
    if (!o.has("dataType"))
        return dflt;
    const int t = dataTypeFromName(o.text("dataType"));
    if (t < 0)
        throw FileError(o.where() + ": unknown dataType \"" + o.text("dataType") + "\"");
    return t;
}

// min / max / default / increment / precision shared by numerics, meters and columns.
void readRange(const Obj &o, int type, double &mn, double &mx, double &df, double &incr, int &prec) {
    // The limits are read first because the default depends on them.
    mn = o.number("min", defaultMin(type));
    mx = o.number("max", defaultMax(type));
    // Without a default the control starts at the number in its range nearest 0: a range of 5 to
    // 10 gives 5. The limits have not been checked yet, and clamp is undefined when the lower one
    // is above the upper, hence the inner max.
    df = o.number("default", std::clamp(0.0, mn, std::max(mn, mx)));
    incr = o.number("increment", 1.0);
    prec = o.integer("precision", isIntegerDataType(type) ? 0 : 2);
    // A range of one number, with min equal to max, is allowed.
    if (mn > mx)
        throw FileError(o.where() + ": min is above max");
    if (df < mn || df > mx)
        throw FileError(o.where() + ": default lies outside min..max");
    // This catches limits the file gives itself, such as a max of 300 for an unsigned char, which
    // holds up to 255.
    if (!fits(type, mn, mx))
        throw FileError(o.where() + ": min..max does not fit the data type");
    if (incr <= 0)
        throw FileError(o.where() + ": increment must be above 0");
    if (prec < 0 || prec > 15)
        throw FileError(o.where() + ": precision must be 0 to 15");
    // A precision given for an integer type must still pass the check above, and is then replaced
    // by 0.
    if (isIntegerDataType(type)) {
        prec = 0;
        if (df != std::floor(df))
            throw FileError(o.where() + ": default of a whole-number control is not whole");
    }
}

// Reads the keys common to the kinds first, then those of the one kind, and throws at the first
// fault. Uniqueness of ids and constants is left to readPanel, which sees all controls of the
// panel.
ControlDesc readControl(const QJsonValue &v, const std::string &panelWhere) {
    // The same JSON value is wrapped three times, each time with a fuller place name: first the
    // panel, then the control's id, then its constant. A fault in the id can be reported before
    // the id is known.
    Obj o(v, panelWhere + ", control");
    ControlDesc c;
    c.id = o.integer("id");
    const std::string where = panelWhere + ", control " + std::to_string(c.id);
    Obj oc(v, where);
    c.constant = oc.identifier("constant", false);
    const std::string where2 = c.constant.empty() ? where : where + " (" + c.constant + ")";
    Obj x(v, where2);
    // Ids start at 1; the check waits until the message can name the constant too.
    if (c.id <= 0)
        throw FileError(where2 + ": id must be above 0");
    const std::string type = x.text("type");
    // A missing type reads as an empty string, matches no name in the table and is reported as
    // unknown.
    auto k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindName &kn) { return type == kn.name; });
    if (k == std::end(kKinds))
        throw FileError(where2 + ": unknown control type \"" + type + "\"");
    c.kind = k->kind;
    c.callback = x.identifier("callback", false);
    c.label = x.text("label");
    c.unit = x.text("unit");
    c.left = x.integer("left", 0);
    c.top = x.integer("top", 0);
    c.width = x.integer("width", 120);
    c.height = x.integer("height", 40);
    c.visible = x.flag("visible", true);
    c.dimmed = x.flag("dimmed", false);
    c.style = x.text("style");
    c.onColor = x.color("onColor", c.onColor);
    c.offColor = x.color("offColor", c.offColor);
    // The mode is read for each kind, but kinds whose key list lacks it refuse it in the switch
    // below.
    const std::string mode = x.text("mode", "hot");
    if (mode != "hot" && mode != "indicator")
        throw FileError(where2 + ": mode must be \"hot\" or \"indicator\"");
    c.indicator = mode == "indicator";

    // Each case first calls allow with the keys of its kind. The common keys were read above
    // without that check, so a decoration with a callback, for example, is refused here.
    switch (c.kind) {
    case CtrlKind::Numeric:
    case CtrlKind::Meter:
        x.allow({"id",       "constant", "type",   "callback", "label",     "unit",     "left",
                 "top",      "width",    "height", "visible",  "dimmed",    "style",    "mode",
                 "dataType", "min",      "max",    "default",  "increment", "precision"});
        c.dataType = dataTypeOf(x, VAL_DOUBLE);
        // readRange works on numbers, and the table's text row has no usable limits.
        if (c.dataType == VAL_STRING)
            throw FileError(where2 + ": a numeric control cannot hold a string");
        readRange(x, c.dataType, c.min, c.max, c.dflt, c.incr, c.precision);
        c.hasRange = true;
        // A meter takes no input, so it is an indicator even when the file says hot.
        if (c.kind == CtrlKind::Meter)
            c.indicator = true;
        break;
    case CtrlKind::Ring: {
        x.allow({"id", "constant", "type", "callback", "label", "left", "top", "width", "height", "visible", "dimmed",
                 "style", "mode", "dataType", "items", "default", "saved"});
        c.saved = x.flag("saved", true);
        c.dataType = dataTypeOf(x, VAL_UNSIGNED_SHORT_INTEGER);
        if (c.dataType == VAL_STRING)
            throw FileError(where2 + ": ring values are numbers");
        const QJsonArray items = x.array("items");
        if (items.isEmpty())
            throw FileError(where2 + ": a ring needs at least one item");
        // A ring's default is matched to an item by value, so two items with one value could not
        // be told apart.
        std::set<double> seen;
        for (int i = 0; i < items.size(); ++i) {
            Obj it(items[i], where2 + ", item " + std::to_string(i + 1));
            it.allow({"label", "value"});
            // An item without a value takes its position counted from 0. Three plain items get 0,
            // 1 and 2, but if the first is given the value 1, the second also comes to 1 and is
            // refused.
            RingItemDesc r{it.text("label"), it.number("value", i)};
            if (!seen.insert(r.value).second)
                throw FileError(it.where() + ": value used twice in the ring");
            if (!fits(c.dataType, r.value, r.value))
                throw FileError(it.where() + ": value does not fit the data type");
            c.items.push_back(r);
        }
        // The first item is the default when none is named. The list was found not empty above, so
        // front is valid here.
        c.dflt = x.number("default", c.items.front().value);
        if (!seen.count(c.dflt))
            throw FileError(where2 + ": default is not the value of an item");
        break;
    }
    case CtrlKind::Switch:
    case CtrlKind::CheckBox:
    case CtrlKind::Led:
        x.allow({"id", "constant", "type", "callback", "label", "left", "top", "width", "height", "visible", "dimmed",
                 "style", "mode", "default", "onColor", "offColor", "text"});
        c.dataType = VAL_INTEGER;
        // The state is a whole number, 0 when absent; true and false are not accepted for it.
        c.dflt = x.integer("default", 0);
        c.text = x.text("text");
        // An LED shows a state and takes no input, whatever mode the file gives.
        if (c.kind == CtrlKind::Led)
            c.indicator = true;
        break;
    case CtrlKind::String:
    case CtrlKind::TextMsg:
        x.allow({"id", "constant", "type", "callback", "label", "left", "top", "width", "height", "visible", "dimmed",
                 "style", "mode", "text", "maxLength"});
        c.dataType = VAL_STRING;
        c.text = x.text("text");
        c.maxLength = x.integer("maxLength", 255);
        if (c.maxLength < 1 || c.maxLength > 65535)
            throw FileError(where2 + ": maxLength must be 1 to 65535");
        // The length counts UTF-8 bytes, not characters: a letter with an accent usually takes
        // two. A text of exactly maxLength bytes passes.
        if (static_cast<int>(c.text.size()) > c.maxLength)
            throw FileError(where2 + ": text is longer than maxLength");
        // A text message is output, so the mode in the file does not make it hot.
        if (c.kind == CtrlKind::TextMsg)
            c.indicator = true;
        break;
    case CtrlKind::Command:
        x.allow({"id", "constant", "type", "callback", "label", "left", "top", "width", "height", "visible", "dimmed",
                 "style"});
        // -1 is what dataTypeFromName returns for no type; here it marks a control without a
        // single value of its own.
        c.dataType = -1;
        break;
    case CtrlKind::Timer:
        // A timer has no place on the panel, so position and size are refused as unknown keys. The
        // default size of 120 by 40 stands and passes the check after the switch.
        x.allow({"id", "constant", "type", "callback", "label", "interval", "enabled", "dimmed", "visible"});
        c.dataType = -1;
        c.interval = x.number("interval", 1.0);
        c.enabled = x.flag("enabled", true);
        if (!validTimerInterval(c.interval))
            throw FileError(where2 + ": interval must be above 0 and at most " +
                            std::to_string(static_cast<long>(kMaxTimerInterval)) + " seconds");
        break;
    case CtrlKind::Decoration:
        x.allow({"id", "constant", "type", "label", "left", "top", "width", "height", "visible", "dimmed", "style"});
        c.dataType = -1;
        break;
    case CtrlKind::Table: {
        x.allow({"id", "constant", "type", "callback", "label", "left", "top", "width", "height", "visible", "dimmed",
                 "style", "mode", "columns", "rows"});
        c.dataType = -1;
        // A table may start with no rows, but it must have columns, as they carry the data types
        // of its cells.
        c.rows = x.integer("rows", 0);
        if (c.rows < 0 || c.rows > kMaxTableRows)
            throw FileError(where2 + ": rows must be 0 to " + std::to_string(kMaxTableRows));
        const QJsonArray cols = x.array("columns");
        if (cols.isEmpty())
            throw FileError(where2 + ": a table needs at least one column");
        for (int i = 0; i < cols.size(); ++i) {
            // Columns are counted from 1 in messages, as a reader of the file would count them.
            Obj co(cols[i], where2 + ", column " + std::to_string(i + 1));
            co.allow({"label", "dataType", "min", "max", "default", "increment", "precision", "width"});
            ColumnDesc col;
            col.label = co.text("label");
            col.dataType = dataTypeOf(co, VAL_DOUBLE);
            col.width = co.integer("width", 80);
            // The default key is a string in a text column and a number in the others, so the data
            // type must be known before it is read.
            if (col.dataType == VAL_STRING) {
                col.dfltText = co.text("default");
            } else {
                readRange(co, col.dataType, col.min, col.max, col.dflt, col.incr, col.precision);
            }
            c.columns.push_back(col);
        }
        break;
    }
    case CtrlKind::StripChart: {
        x.allow({"id",    "constant", "type",       "callback",   "label",      "left",   "top",
                 "width", "height",   "visible",    "dimmed",     "style",      "traces", "pointsPerScreen",
                 "yMin",  "yMax",     "yPrecision", "yDivisions", "xDivisions", "xName",  "yName"});
        c.dataType = -1;
        const QJsonArray traces = x.array("traces");
        for (int i = 0; i < traces.size(); ++i) {
            Obj t(traces[i], where2 + ", trace " + std::to_string(i + 1));
            t.allow({"label", "color"});
            c.traces.push_back({t.text("label"), t.color("color", 0x33CC66)});
        }
        // A chart has at least one trace even when the file lists none; this one keeps the
        // descriptor's own defaults.
        if (c.traces.empty())
            c.traces.push_back({});
        c.pointsPerScreen = x.integer("pointsPerScreen", 31);
        c.yMin = x.number("yMin", 0.0);
        c.yMax = x.number("yMax", 10.0);
        c.yPrecision = x.integer("yPrecision", 1);
        c.yDivisions = x.integer("yDivisions", 5);
        c.xDivisions = x.integer("xDivisions", 5);
        c.xName = x.text("xName");
        c.yName = x.text("yName");
        if (c.pointsPerScreen < 2 || c.pointsPerScreen > 10000)
            throw FileError(where2 + ": pointsPerScreen must be 2 to 10000");
        // Equal limits are refused as well, since they leave the y axis no extent.
        if (!(c.yMin < c.yMax))
            throw FileError(where2 + ": yMin must be below yMax");
        break;
    }
    }
    // This stands after the switch so that it covers all kinds, and a key that is not allowed is
    // reported before a bad size.
    if (c.width <= 0 || c.height <= 0)
        throw FileError(where2 + ": width and height must be above 0");
    return c;
}

// constants is shared by the whole file because the names become macros in one header. Control ids
// need to differ within their own panel alone, so two panels may each have a control 1.
PanelDesc readPanel(const QJsonValue &v, std::set<std::string> &constants) {
    Obj o(v, "panel");
    PanelDesc p;
    p.id = o.integer("id");
    // The constant is required here, unlike a control's, and the place name below is built from
    // it.
    p.constant = o.identifier("constant", true);
    const std::string where = "panel " + std::to_string(p.id) + " (" + p.constant + ")";
    Obj x(v, where);
    x.allow({"id", "constant", "title", "callback", "width", "height", "controls"});
    if (p.id <= 0)
        throw FileError(where + ": id must be above 0");
    if (!constants.insert(p.constant).second)
        throw FileError(where + ": constant used twice in the file");
    p.title = x.text("title");
    p.callback = x.identifier("callback", false);
    p.width = x.integer("width", 400);
    p.height = x.integer("height", 300);
    if (p.width <= 0 || p.height <= 0)
        throw FileError(where + ": width and height must be above 0");
    std::set<int> ids;
    for (const QJsonValue &cv : x.array("controls")) {
        ControlDesc c = readControl(cv, where);
        // The id and constant are checked before the control is moved into the list, as the
        // messages need them.
        if (!ids.insert(c.id).second)
            throw FileError(where + ": control id " + std::to_string(c.id) + " used twice");
        if (!c.constant.empty() && !constants.insert(c.constant).second)
            throw FileError(where + ": constant " + c.constant + " used twice in the file");
        p.controls.push_back(std::move(c));
    }
    return p;
}

// The constants set is the one the panels have filled, so a menu cannot reuse the name of a panel
// or a control.
MenuBarDesc readMenuBar(const QJsonValue &v, std::set<std::string> &constants) {
    Obj o(v, "menu bar");
    MenuBarDesc b;
    b.id = o.integer("id");
    b.constant = o.identifier("constant", true);
    const std::string where = "menu bar " + std::to_string(b.id) + " (" + b.constant + ")";
    Obj x(v, where);
    x.allow({"id", "constant", "menus"});
    if (b.id <= 0)
        throw FileError(where + ": id must be above 0");
    if (!constants.insert(b.constant).second)
        throw FileError(where + ": constant used twice in the file");
    // Menus and items draw from one set of ids: a menu 1 and an item 1 in the same bar collide,
    // even when the item is in another menu.
    std::set<int> ids;
    // Takes an id and an optional constant for a menu or an item, or throws. An empty constant
    // claims nothing, so many entries may go without one.
    auto claim = [&](int id, const std::string &constant, const std::string &w) {
        if (id <= 0)
            throw FileError(w + ": id must be above 0");
        if (!ids.insert(id).second)
            throw FileError(w + ": id " + std::to_string(id) + " used twice in the menu bar");
        if (!constant.empty() && !constants.insert(constant).second)
            throw FileError(w + ": constant " + constant + " used twice in the file");
    };
    for (const QJsonValue &mv : x.array("menus")) {
        Obj m(mv, where + ", menu");
        m.allow({"id", "constant", "label", "dimmed", "items"});
        MenuDesc menu;
        menu.id = m.integer("id");
        menu.constant = m.identifier("constant", false);
        menu.label = m.text("label");
        menu.dimmed = m.flag("dimmed", false);
        const std::string mw = where + ", menu " + std::to_string(menu.id);
        // The menu claims its id before its items are read, so in a clash the item is the one
        // reported.
        claim(menu.id, menu.constant, mw);
        for (const QJsonValue &iv : m.array("items")) {
            Obj it(iv, mw + ", item");
            it.allow({"id", "constant", "label", "callback", "shortcut", "separator", "dimmed"});
            MenuItemDesc item;
            item.separator = it.flag("separator", false);
            // A separator needs no id and claims none, so a menu may hold several. Its other keys
            // are not read.
            if (!item.separator) {
                item.id = it.integer("id");
                item.constant = it.identifier("constant", false);
                item.label = it.text("label");
                item.callback = it.identifier("callback", false);
                item.shortcut = it.text("shortcut");
                item.dimmed = it.flag("dimmed", false);
                claim(item.id, item.constant, mw + ", item " + std::to_string(item.id));
            }
            menu.items.push_back(item);
        }
        b.menus.push_back(std::move(menu));
    }
    return b;
}

// One name is one function: it cannot serve as two kinds of callback.
void checkCallbackKinds(const PanelFile &file) {
    // The generated header declares the three kinds with different parameter lists, and a name
    // declared in two ways would not compile as C. Several controls may share one callback, since
    // that is the same kind.
    std::map<std::string, std::string> kindOf;
    auto claim = [&](const std::string &name, const char *kind) {
        if (name.empty())
            return;
        // emplace leaves an existing entry alone, so the first kind seen for a name stays and
        // later ones are compared with it.
        auto [it, added] = kindOf.emplace(name, kind);
        if (!added && it->second != kind)
            throw FileError("callback " + name + " is bound both as a " + it->second + " callback and as a " + kind +
                            " callback");
    };
    for (const auto &p : file.panels) {
        claim(p.callback, "panel");
        for (const auto &c : p.controls)
            claim(c.callback, "control");
    }
    for (const auto &b : file.menuBars)
        for (const auto &m : b.menus)
            for (const auto &it : m.items)
                claim(it.callback, "menu");
}

} // namespace

const char *kindName(CtrlKind kind) {
    for (const auto &k : kKinds)
        if (kind == k.kind)
            return k.name;
    return "?";
}

// The pointer leads into the panels list, so it holds while this object lives and the list is not
// changed.
const PanelDesc *PanelFile::panel(int id) const {
    for (const auto &p : panels)
        if (p.id == id)
            return &p;
    return nullptr;
}

const MenuBarDesc *PanelFile::menuBar(int id) const {
    for (const auto &b : menuBars)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Returns the whole file or nothing: the first fault ends the parse and is described in error. On
// success error is left as it was.
std::optional<PanelFile> parsePanelText(const std::string &text, const std::string &name, std::string &error) {
    QJsonParseError pe{};
    const QByteArray bytes = QByteArray::fromStdString(text);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    // A syntax fault is reported by line and column, since no panel or control can be named yet.
    if (pe.error != QJsonParseError::NoError) {
        const QByteArray head = bytes.left(pe.offset);
        const int line = static_cast<int>(head.count('\n')) + 1;
        const int col = static_cast<int>(pe.offset - (head.lastIndexOf('\n') + 1)) + 1;
        error = name + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + pe.errorString().toStdString();
        return std::nullopt;
    }
    try {
        if (!doc.isObject())
            throw FileError("the file must hold one JSON object");
        Obj root(doc.object(), name);
        root.allow({"format", "panels", "menuBars"});
        // A missing format reads as empty and is refused too.
        if (root.text("format") != "pelkor-panels 1")
            throw FileError("\"format\" must be \"pelkor-panels 1\"");
        PanelFile file;
        std::set<std::string> constants;
        // Panels and menu bars are numbered apart, so a panel 1 and a menu bar 1 may both exist.
        std::set<int> panelIds, barIds;
        for (const QJsonValue &pv : root.array("panels")) {
            PanelDesc p = readPanel(pv, constants);
            if (!panelIds.insert(p.id).second)
                throw FileError("panel id " + std::to_string(p.id) + " used twice");
            file.panels.push_back(std::move(p));
        }
        for (const QJsonValue &bv : root.array("menuBars")) {
            MenuBarDesc b = readMenuBar(bv, constants);
            if (!barIds.insert(b.id).second)
                throw FileError("menu bar id " + std::to_string(b.id) + " used twice");
            file.menuBars.push_back(std::move(b));
        }
        // This waits for the complete file, as a name may be used by a panel and again by a menu
        // item.
        checkCallbackKinds(file);
        return file;
    } catch (const FileError &e) {
        // Faults thrown while reading become a message here; other exceptions, such as running out
        // of memory, pass on to the caller.
        error = name + ": " + e.what();
        return std::nullopt;
    }
}

// Gives back the bytes unchanged, and an empty file as an empty string, which differs from the
// nullopt of a failure.
std::optional<std::string> readRegularFile(const std::string &path, std::string &error) {
    // Non-blocking open: opening a FIFO without a writer would wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // The test is made on the open descriptor, not on the path, so the file tested is the file
    // read. A directory can be opened for reading and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        // One read may return fewer bytes than asked for, so the loop goes on until a read returns
        // 0, the end of the file.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            // A read interrupted by a signal (EINTR) meets none of the branches and is tried
            // again.
            break;
        } else if (errno != EINTR) {
            // The message is built before close, which may change errno.
            error = path + ": cannot be read: " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

int fileErrorCode(const std::string &error) {
    // The code is taken from the wording readRegularFile uses when open fails, so the two texts
    // must stay the same. Other failures, a file that is not regular or cannot be read among them,
    // count as a bad format.
    return error.find(": cannot be opened: ") != std::string::npos ? UIE_FILE_NOT_FOUND : UIE_BAD_FILE_FORMAT;
}

std::optional<PanelFile> parsePanelFile(const std::string &path, std::string &error) {
    const auto bytes = readRegularFile(path, error);
    if (!bytes)
        return std::nullopt;
    // The path serves as the name in messages, so syntax faults read as path, line and column.
    return parsePanelText(*bytes, path, error);
}

// Builds the header as text and writes no file. It expects a file that has passed parsePanelText,
// which has made the constants unique and the callback kinds distinct.
std::string generateIdHeader(const PanelFile &file, const std::string &sourceName, const std::string &guard) {
    std::ostringstream out;
    auto def = [&](const std::string &name, int id, const std::string &note) {
        std::string line = "#define " + name;
        // Pads the line so that the id starts after 48 characters. A name of 10 letters makes 18
        // characters and is filled up to 48; one of 45 makes 53 and gets a single space, so the
        // name and the number do not run together.
        line.resize(std::max<size_t>(line.size() + 1, 48), ' ');
        line += std::to_string(id);
        if (!note.empty()) {
            // The note starts after 56 characters in the same way, or one space after a longer
            // line.
            line.resize(std::max<size_t>(line.size() + 1, 56), ' ');
            line += "/* " + note + " */";
        }
        out << line << "\n";
    };
    out << "/* Panel, control and menu ids of " << sourceName << ".\n"
        << " * Generated by uirgen from the panel file at build time: edit the panel file, not this header. */\n"
        << "#ifndef " << guard << "\n#define " << guard << "\n\n";
    // Sets give each callback one declaration however many controls share it, and sorted order
    // keeps the header the same when controls are merely rearranged.
    std::set<std::string> ctrlCbs, panelCbs, menuCbs;
    for (const auto &p : file.panels) {
        def(p.constant, p.id, p.callback.empty() ? "panel" : "panel, callback " + p.callback);
        if (!p.callback.empty())
            panelCbs.insert(p.callback);
        for (const auto &c : p.controls) {
            // The callback is collected before the test for a constant: a control without one gets
            // no macro, but its function must still be declared.
            if (!c.callback.empty())
                ctrlCbs.insert(c.callback);
            if (c.constant.empty())
                continue;
            std::string note = kindName(c.kind);
            if (!c.callback.empty())
                note += ", callback " + c.callback;
            def(c.constant, c.id, note);
        }
        out << "\n";
    }
    // Menus and items follow the same rule: the constant may be missing without losing the
    // callback. Separators have neither and leave no trace in the header.
    for (const auto &b : file.menuBars) {
        def(b.constant, b.id, "menu bar");
        for (const auto &m : b.menus) {
            if (!m.constant.empty())
                def(m.constant, m.id, "menu");
            for (const auto &it : m.items) {
                if (!it.callback.empty())
                    menuCbs.insert(it.callback);
                if (!it.constant.empty())
                    def(it.constant, it.id, it.callback.empty() ? "menu item" : "menu item, callback " + it.callback);
            }
        }
        out << "\n";
    }
    // C linkage keeps the function names exactly as the panel file writes them, with no C++ name
    // mangling.
    out << "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n/* Callbacks bound by name in the panel file. */\n";
    // Each kind has its own signature, and menu callbacks return nothing. A change to one of these
    // parameter lists must match the callback type that calls it.
    for (const auto &n : ctrlCbs)
        out << "int " << n
            << "(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);\n";
    for (const auto &n : panelCbs)
        out << "int " << n << "(int panel, int event, void *callbackData, int eventData1, int eventData2);\n";
    for (const auto &n : menuCbs)
        out << "void " << n << "(int menuBar, int menuItem, void *callbackData, int panel);\n";
    out << "\n#ifdef __cplusplus\n}\n#endif\n\n#endif /* " << guard << " */\n";
    return out.str();
}

} // namespace pelkor::ui
