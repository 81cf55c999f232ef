// Panel-state files: the operator's settings of a panel (every control that
// takes input, tables included) saved and recalled as a whole. A file is
// written to a temporary file beside the target and renamed over it, so a
// failed save never leaves half a file; a recall checks the whole file before
// it changes any control.
#include "runtime.h"
#include "table.h"

#include <sys/stat.h>

#include <cerrno>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

using namespace pelkor::ui;

namespace {

constexpr const char *kFormat = "pelkor-panel-state 1";

bool saved(const Control &c) {
    if (dynamic_cast<const TableCtrl *>(&c))
        return true;
    // Indicators show what the program last put there, not a setting; nor
    // does a list the program fills from the system at run time.
    return c.hasValue() && !c.d.indicator && c.d.saved;
}

QJsonValue cellJson(const Cell &cell) {
    return cell.textual() ? QJsonValue(QString::fromStdString(cell.text)) : QJsonValue(cell.num);
}

QJsonObject stateOf(Panel &p) {
    QJsonArray controls;
    for (auto &[id, c] : p.controls) {
        if (!saved(*c))
            continue;
        QJsonObject o;
        o[QStringLiteral("id")] = id;
        if (!c->d.constant.empty())
            o[QStringLiteral("constant")] = QString::fromStdString(c->d.constant);
        if (auto *t = dynamic_cast<TableCtrl *>(c.get())) {
            QJsonArray rows;
            for (int r = 1; r <= t->rowCount(); ++r) {
                QJsonArray row;
                for (int col = 1; col <= t->columnCount(); ++col)
                    row.append(cellJson(*t->cell(MakePoint(col, r))));
                rows.append(row);
            }
            o[QStringLiteral("rows")] = rows;
        } else if (c->textual()) {
            o[QStringLiteral("value")] = QString::fromStdString(c->text);
        } else {
            o[QStringLiteral("value")] = c->num;
        }
        controls.append(o);
    }
    QJsonObject state;
    state[QStringLiteral("panel")] = QString::fromStdString(p.d.constant);
    state[QStringLiteral("controls")] = controls;
    return state;
}

struct Change {
    Control *control;
    Value value;
    std::vector<std::vector<Value>> rows;
    bool table = false;
};

// Checks one saved control against the panel; fills `out` or records why not.
int checkEntry(Panel &p, const QJsonValue &entry, std::vector<Change> &out) {
    auto &rt = Runtime::get();
    const QJsonObject o = entry.toObject();
    const QJsonValue idv = o.value(QStringLiteral("id"));
    if (!entry.isObject() || !idv.isDouble())
        return rt.fail(UIE_BAD_FILE_FORMAT, "a saved control has no id");
    Control *c = p.control(idv.toInt());
    if (!c || !saved(*c))
        return 0; // a control the panel no longer has: its setting is dropped
    const std::string where = "saved control " + std::to_string(c->d.id);
    Change ch{c, {}, {}, false};
    if (auto *t = dynamic_cast<TableCtrl *>(c)) {
        const QJsonValue rowsv = o.value(QStringLiteral("rows"));
        if (!rowsv.isArray())
            return rt.fail(UIE_BAD_FILE_FORMAT, where + ": table rows missing");
        ch.table = true;
        if (rowsv.toArray().size() > kMaxTableRows)
            return rt.fail(UIE_BAD_FILE_FORMAT, where + ": more than " + std::to_string(kMaxTableRows) + " rows");
        for (const QJsonValue rv : rowsv.toArray()) {
            if (!rv.isArray() || rv.toArray().size() != t->columnCount())
                return rt.fail(UIE_BAD_FILE_FORMAT,
                               where + ": a row does not have " + std::to_string(t->columnCount()) + " cells");
            std::vector<Value> row;
            int col = 0;
            for (const QJsonValue cv : rv.toArray()) {
                const bool text = t->d.columns[col++].dataType == VAL_STRING;
                if (text ? !cv.isString() : !cv.isDouble())
                    return rt.fail(UIE_BAD_FILE_FORMAT, where + ": a cell holds the wrong type");
                row.push_back(text ? Value::string(cv.toString().toStdString()) : Value::number(cv.toDouble()));
            }
            ch.rows.push_back(std::move(row));
        }
    } else {
        const QJsonValue v = o.value(QStringLiteral("value"));
        if (c->textual()) {
            if (!v.isString() || static_cast<int>(v.toString().toStdString().size()) > c->d.maxLength)
                return rt.fail(UIE_BAD_FILE_FORMAT, where + ": not a text of the control's length");
            ch.value = Value::string(v.toString().toStdString());
        } else {
            if (!v.isDouble() || !std::isfinite(v.toDouble()))
                return rt.fail(UIE_BAD_FILE_FORMAT, where + ": not a number");
            ch.value = Value::number(v.toDouble());
            if (c->d.kind == CtrlKind::Ring) {
                const double x = fitDataType(v.toDouble(), c->d.dataType);
                bool found = false;
                for (const auto &it : c->d.items)
                    found = found || it.value == x;
                if (!found)
                    return rt.fail(UIE_BAD_FILE_FORMAT, where + ": value is not an item of the ring");
            }
        }
    }
    out.push_back(std::move(ch));
    return 0;
}

int saveState(Panel *p, const char *fileName, int stateIndex) {
    auto &rt = Runtime::get();
    if (!fileName || !*fileName)
        return rt.fail(UIE_NULL_POINTER, "no panel-state file name");
    const QString path = QString::fromUtf8(fileName);

    // Other states kept in the same file stay as they were. Anything but a
    // regular file in the target's place (a FIFO, a device) is left alone:
    // opening it could block, and renaming over it would destroy it.
    QJsonObject states;
    std::string why;
    const auto old = readRegularFile(fileName, why);
    // Only a file that is not there may be taken as empty: one that exists but
    // cannot be read holds other states that a new file would lose.
    struct stat st {};
    if (!old && (::lstat(fileName, &st) == 0 || errno != ENOENT))
        return rt.fail(UIE_FILE_WRITE, why);
    if (old) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*old));
        if (doc.isObject() && doc.object().value(QStringLiteral("format")).toString() == QLatin1String(kFormat))
            states = doc.object().value(QStringLiteral("states")).toObject();
    }
    states[QString::number(stateIndex)] = stateOf(*p);
    QJsonObject root;
    root[QStringLiteral("format")] = QString::fromLatin1(kFormat);
    root[QStringLiteral("states")] = states;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return rt.fail(UIE_FILE_WRITE, std::string(fileName) + ": " + out.errorString().toStdString());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return rt.fail(UIE_FILE_WRITE, std::string(fileName) + ": " + out.errorString().toStdString());
    }
    if (!out.commit())
        return rt.fail(UIE_FILE_WRITE, std::string(fileName) + ": " + out.errorString().toStdString());
    return 0;
}

int recallState(Panel *p, const char *fileName, int stateIndex) {
    auto &rt = Runtime::get();
    if (!fileName || !*fileName)
        return rt.fail(UIE_NULL_POINTER, "no panel-state file name");
    std::string error;
    const auto bytes = readRegularFile(fileName, error);
    if (!bytes)
        return rt.fail(fileErrorCode(error), error);
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*bytes), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject() ||
        doc.object().value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return rt.fail(UIE_BAD_FILE_FORMAT, std::string(fileName) + ": not a panel-state file");
    const QJsonValue sv = doc.object().value(QStringLiteral("states")).toObject().value(QString::number(stateIndex));
    if (!sv.isObject())
        return rt.fail(UIE_STATE_MISMATCH, std::string(fileName) + ": holds no state " + std::to_string(stateIndex));
    const QJsonObject state = sv.toObject();
    if (state.value(QStringLiteral("panel")).toString().toStdString() != p->d.constant)
        return rt.fail(UIE_STATE_MISMATCH,
                       std::string(fileName) + ": state " + std::to_string(stateIndex) + " belongs to panel " +
                           state.value(QStringLiteral("panel")).toString().toStdString() + ", not " + p->d.constant);
    if (!state.value(QStringLiteral("controls")).isArray())
        return rt.fail(UIE_BAD_FILE_FORMAT, std::string(fileName) + ": no controls");

    std::vector<Change> changes;
    for (const QJsonValue entry : state.value(QStringLiteral("controls")).toArray())
        if (int s = checkEntry(*p, entry, changes); s < 0) {
            rt.lastError = std::string(fileName) + ": " + rt.lastError;
            return s;
        }
    // Everything checked: now apply, without callbacks, into the present ranges.
    for (auto &ch : changes) {
        if (ch.table) {
            auto *t = static_cast<TableCtrl *>(ch.control);
            if (t->rowCount() > 0)
                t->deleteRows(1, -1);
            if (!ch.rows.empty())
                t->insertRows(1, static_cast<int>(ch.rows.size()));
            for (size_t r = 0; r < ch.rows.size(); ++r)
                for (size_t c = 0; c < ch.rows[r].size(); ++c)
                    t->setCellValue(MakePoint(static_cast<int>(c) + 1, static_cast<int>(r) + 1), ch.rows[r][c]);
        } else {
            ch.control->setValue(ch.value);
        }
    }
    return 0;
}

} // namespace

extern "C" {

int SavePanelState(int panel, const char *fileName, int stateIndex) {
    return onPanel(panel, [&](Panel &p) { return saveState(&p, fileName, stateIndex); });
}

int RecallPanelState(int panel, const char *fileName, int stateIndex) {
    return onPanel(panel, [&](Panel &p) { return recallState(&p, fileName, stateIndex); });
}

} // extern "C"
