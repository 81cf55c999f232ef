// Table control. The cells live in this control's own model; the
// QTableWidget only shows them, and every operator edit comes back through
// userEdit so ranges and types are enforced in one place.
#include "table.h"

#include "runtime.h"
#include "widgets.h"

#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

namespace {

// Every number stored through setCellValue or writeCell passes here: the data type is applied
// first, then the range. std::clamp is undefined when its low bound is above its high one, so the
// upper bound is raised to at least min. With min 5 and max 2, any ordinary number becomes 5.
double coerceCell(const Cell &c, double v) {
    v = fitDataType(v, c.dataType);
    return std::clamp(v, c.min, std::max(c.min, c.max));
}

// Ties Qt's item editing to the control's model. Editors are filled from the Cell, not from the
// item's displayed text, and results go to TableCtrl::userEdit. Qt indexes are 0-based while
// Points are 1-based with x as the column, so index row 2, column 0 is Point x 1, y 3.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(TableCtrl *t, QObject *parent) : QStyledItemDelegate(parent), table_(t) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
        Cell *c = table_->cell(MakePoint(index.column() + 1, index.row() + 1));
        // Returning null makes Qt open no editor for this index.
        if (!c)
            return nullptr;
        if (c->textual())
            return new QLineEdit(parent);
        // The editor gets the cell's own limits and step, which may differ from its column's.
        // Whole-number types show no decimals whatever the precision field holds.
        auto *edit = new NumberEdit(parent);
        edit->setWholeNumbers(isIntegerDataType(c->dataType));
        edit->setDecimals(isIntegerDataType(c->dataType) ? 0 : c->precision);
        edit->setRange(c->min, c->max);
        edit->setSingleStep(c->incr);
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        Cell *c = table_->cell(MakePoint(index.column() + 1, index.row() + 1));
        if (!c)
            return;
        if (auto *edit = dynamic_cast<NumberEdit *>(editor)) {
            if (edit->entry() == NumberEdit::Entry::Shown) // never over what the operator is typing
                edit->setValue(c->num);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(QString::fromStdString(c->text));
        }
    }
    // The model argument is left unused: writing to it would change the displayed item but not the
    // Cell behind it. userEdit stores the value and redraws the item from what was actually kept.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override {
        const Point p = MakePoint(index.column() + 1, index.row() + 1);
        if (auto *edit = dynamic_cast<NumberEdit *>(editor)) {
            if (edit->commitTyped()) // a refused text changes nothing
                table_->userEdit(p, Value::number(edit->value()));
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            table_->userEdit(p, Value::string(line->text().toStdString()));
        }
    }

protected:
    // A refused text keeps its editor open and marked, on Enter and when the
    // focus moves on, so the operator sees what was not taken.
    bool eventFilter(QObject *object, QEvent *event) override {
        auto *edit = dynamic_cast<NumberEdit *>(object);
        if (edit && event->type() == QEvent::KeyPress) {
            // Returning true swallows the key, so the base class does not commit and close the
            // editor. An accepted entry falls through to the base class, which does both.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Enter || key == Qt::Key_Return) && !edit->commitTyped())
                return true;
        } else if (edit && event->type() == QEvent::FocusOut && edit->entry() != NumberEdit::Entry::Shown) {
            if (!edit->commitTyped())
                return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TableCtrl *table_;
};

// The columns share the table's width in the proportions of the panel
// file's widths, so extra width on a larger panel goes to every column, not
// all to the last.
class ProportionalTable : public QTableWidget {
public:
    ProportionalTable(int columns, QWidget *parent, std::vector<int> widths)
        : QTableWidget(0, columns, parent), widths_(std::move(widths)) {}

protected:
    bool viewportEvent(QEvent *event) override {
        if (event->type() == QEvent::Resize)
            spread();
        return QTableWidget::viewportEvent(event);
    }

private:
    // Sets each column to the difference between two rounded-down running positions, so the widths
    // add up to exactly the viewport width. Three columns of width 1 in 100 pixels end at 33, 66
    // and 100, giving widths 33, 33 and 34.
    void spread() {
        long total = 0;
        // A width of zero or less counts as 1, here and in the loop below. Both must use the same
        // rule, or the last column would not end at the viewport's edge.
        for (int w : widths_)
            total += std::max(w, 1);
        const int available = viewport()->width();
        // Without columns the total is 0, and the divisions below would fail.
        if (total <= 0 || available <= 0)
            return;
        long designedSoFar = 0; // each column ends where its share of the whole ends, so no rounding piles up
        for (int c = 0; c < static_cast<int>(widths_.size()); ++c) {
            const long start = designedSoFar * available / total;
            designedSoFar += std::max(widths_[c], 1);
            setColumnWidth(c, static_cast<int>(designedSoFar * available / total - start));
        }
    }
    std::vector<int> widths_;
};

} // namespace

// Turns each column description into a template Cell and fills the starting rows with copies of
// those templates. The model is complete before any widget exists, so rows and cells can be read
// or changed before build runs.
TableCtrl::TableCtrl(Panel &p, const ControlDesc &desc) : Control(p, desc) {
    for (const auto &col : d.columns) {
        Cell c;
        c.dataType = col.dataType;
        c.min = col.min;
        c.max = col.max;
        c.incr = col.incr;
        // Whole-number columns keep precision 0, which userEdit relies on when it rounds an entry.
        c.precision = isIntegerDataType(col.dataType) ? 0 : col.precision;
        c.num = col.dflt;
        c.text = col.dfltText;
        columns_.push_back(c);
    }
    rows_.assign(d.rows, columns_);
}

void TableCtrl::build() {
    std::vector<int> widths;
    for (const auto &col : d.columns)
        widths.push_back(col.width);
    // The widget starts with no rows. refreshAll at the end adds them and fills in their items.
    table_ = new ProportionalTable(columnCount(), frame, widths);
    QStringList headers;
    for (const auto &col : d.columns)
        headers << QString::fromStdString(col.label);
    table_->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < columnCount(); ++c)
        table_->setColumnWidth(c, d.columns[c].width);
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate, so the table is passed as its parent and
    // deletes it.
    table_->setItemDelegate(new CellDelegate(this, table_));
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    placeBody(table_);
    // Keeps active_ in step when the operator moves through the table. Qt reports -1 when there is
    // no current cell, and active_ then keeps its last position.
    QObject::connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        if (row >= 0 && column >= 0)
            active_ = MakePoint(column + 1, row + 1);
    });
    refreshAll();
}

// Brings the widget's row count and every item in line with rows_. Before build there is no
// widget, and the call does nothing.
void TableCtrl::refreshAll() {
    if (!table_)
        return;
    // Changing the row count can move Qt's current cell. With signals blocked, that does not reach
    // the handler that writes active_.
    QSignalBlocker block(table_);
    table_->setRowCount(rowCount());
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            refreshCell(r, c);
}

// Redraws one item from its Cell. Indexes are 0-based and not checked, so callers must pass a
// position inside rows_. The widget must already have that row too, which is why insertRows adds
// its rows before calling this.
void TableCtrl::refreshCell(int r, int c) {
    if (!table_)
        return;
    // Blockers nest: this one restores the state it found, so signals stay blocked when a caller
    // such as refreshAll has already blocked them.
    QSignalBlocker block(table_);
    const Cell &cell = rows_[r][c];
    auto *item = table_->item(r, c);
    // Rows newly added to a QTableWidget have no items, so they are created on first use. setItem
    // hands the item to the table, which deletes it.
    if (!item) {
        item = new QTableWidgetItem;
        table_->setItem(r, c, item);
    }
    // Numbers are formatted from the stored value, which itself keeps its full digits: 3.14159 at
    // precision 2 shows as 3.14.
    item->setText(cell.textual()                     ? QString::fromStdString(cell.text)
                  : isIntegerDataType(cell.dataType) ? QString::number(static_cast<long long>(std::llround(cell.num)))
                                                     : QString::number(cell.num, 'f', cell.precision));
    const Qt::Alignment h = cell.justify == VAL_LEFT_JUSTIFIED     ? Qt::AlignLeft
                            : cell.justify == VAL_CENTER_JUSTIFIED ? Qt::AlignHCenter
                                                                   : Qt::AlignRight;
    item->setTextAlignment(h | Qt::AlignVCenter);
    // Three states result: a dimmed cell is neither enabled nor editable, an indicator cell is
    // enabled but not editable, and a hot cell is both. An indicator table makes every cell
    // read-only. userEdit and openEditor test the same conditions and must stay in agreement with
    // this.
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (!cell.dimmed)
        flags |= Qt::ItemIsEnabled;
    if (!cell.dimmed && cell.mode == VAL_HOT && !d.indicator)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setForeground(rgb(cell.dimmed ? 0x5D6670 : cell.textColor));
    item->setBackground(rgb(cell.bgColor));
}

// Turns negative extents into real ones and checks the result against the table. In a table of 10
// rows, top 4 with height -1 becomes height 7, rows 4 to 10. Top 11 with height -1 gives an empty
// range and passes, while top 12 fails. The output is written even on failure, so callers must
// test the result first.
int TableCtrl::resolve(Rect r, Rect &out) {
    out = r;
    if (out.height < 0)
        out.height = rowCount() - out.top + 1;
    if (out.width < 0)
        out.width = columnCount() - out.left + 1;
    if (r.top < 1 || r.left < 1 || out.height < 0 || out.width < 0 || out.top + out.height - 1 > rowCount() ||
        out.left + out.width - 1 > columnCount())
        return Runtime::get().fail(UIE_BAD_CELL, "cell range outside the table of " + std::to_string(rowCount()) +
                                                     " rows and " + std::to_string(columnCount()) + " columns");
    return 0;
}

// Inserts copies of the column templates before the given 1-based row and returns the row where
// the block starts. An index of -1 appends: with 5 rows it becomes 6.
int TableCtrl::insertRows(int index, int count) {
    if (index == -1)
        index = rowCount() + 1;
    if (index < 1 || index > rowCount() + 1 || count < 0)
        return Runtime::get().fail(UIE_BAD_CELL, "cannot insert " + std::to_string(count) + " rows at row " +
                                                     std::to_string(index) + " of " + std::to_string(rowCount()));
    // Comparing with the room left, rather than adding count to the row count, keeps a huge count
    // from overflowing int.
    if (count > kMaxTableRows - rowCount())
        return Runtime::get().fail(UIE_BAD_VALUE, "a table holds at most " + std::to_string(kMaxTableRows) + " rows");
    if (count == 0)
        return index;
    rows_.insert(rows_.begin() + (index - 1), count, columns_);
    if (table_) {
        QSignalBlocker block(table_);
        // Each pass inserts at the same position, pushing the earlier new rows down, so the block
        // ends up in the same place as in rows_.
        for (int i = 0; i < count; ++i)
            table_->insertRow(index - 1);
        for (int r = index - 1; r < index - 1 + count; ++r)
            for (int c = 0; c < columnCount(); ++c)
                refreshCell(r, c);
    }
    return index;
}

// A count of -1 deletes from index to the end. At one past the last row that comes to 0, so the
// call succeeds and removes nothing.
int TableCtrl::deleteRows(int index, int count) {
    if (count == -1)
        count = rowCount() - index + 1;
    if (index < 1 || count < 0 || index + count - 1 > rowCount())
        return Runtime::get().fail(UIE_BAD_CELL, "cannot delete " + std::to_string(count) + " rows from row " +
                                                     std::to_string(index) + " of " + std::to_string(rowCount()));
    rows_.erase(rows_.begin() + (index - 1), rows_.begin() + (index - 1 + count));
    if (table_) {
        QSignalBlocker block(table_);
        // Later rows move up after each removal, so the next row to delete is again at this
        // position.
        for (int i = 0; i < count; ++i)
            table_->removeRow(index - 1);
    }
    // Keeps the active row within the table. An empty table keeps row 1, the same position
    // setActive accepts there.
    if (active_.y > std::max(1, rowCount()))
        active_.y = std::max(1, rowCount());
    return 0;
}

// The pointer goes straight into rows_. Inserting or deleting rows can invalidate it, so it must
// not be kept across such calls.
Cell *TableCtrl::cell(Point p) {
    if (p.y < 1 || p.y > rowCount() || p.x < 1 || p.x > columnCount()) {
        Runtime::get().fail(UIE_BAD_CELL, "cell (column " + std::to_string(p.x) + ", row " + std::to_string(p.y) +
                                              ") is outside the table of " + std::to_string(rowCount()) + " rows");
        return nullptr;
    }
    return &rows_[p.y - 1][p.x - 1];
}

// Stores a value without firing an event and without asking whether the cell is dimmed or an
// indicator; those limits belong to userEdit.
int TableCtrl::setCellValue(Point p, const Value &v) {
    Cell *c = cell(p);
    if (!c)
        return UIE_BAD_CELL;
    // A text cell takes text alone, and a numeric cell takes any kind but text. Numbers are not
    // converted to text or back.
    if (c->textual() != (v.kind == Value::Text))
        return Runtime::get().fail(UIE_BAD_VALUE, std::string("cell holds ") + (c->textual() ? "text" : "a number"));
    if (c->textual())
        c->text = v.text;
    else
        c->num = coerceCell(*c, v.num);
    refreshCell(p.y - 1, p.x - 1);
    return 0;
}

int TableCtrl::cellValue(Point p, Value &v) {
    Cell *c = cell(p);
    if (!c)
        return UIE_BAD_CELL;
    v = c->textual() ? Value::string(c->text) : Value::number(c->num);
    return 0;
}

// The path for edits by the operator, from the delegate or a direct call. It checks that the cell
// is editable, rounds to what the editor can show, stores through setCellValue, then reports the
// change.
int TableCtrl::userEdit(Point p, const Value &v) {
    Cell *c = cell(p);
    if (!c)
        return UIE_BAD_CELL;
    if (c->dimmed || c->mode != VAL_HOT || d.indicator)
        return Runtime::get().fail(UIE_BAD_VALUE, "cell cannot be edited");
    Value in = v;
    // At precision 2, 1.236 scales to 123.6, rounds to 124 and becomes 1.24. At precision 0, 2.7
    // becomes 3. This comes before the type and range are applied, so the stored result still lies
    // within the limits.
    if (!c->textual() && in.kind == Value::Num) // what the cell editor can hold
        in.num = std::round(in.num * std::pow(10.0, c->precision)) / std::pow(10.0, c->precision);
    if (int s = setCellValue(p, in); s < 0)
        return s;
    // Set before the events, so a callback that asks for the active cell gets the edited one. The
    // events carry row first, then column, both 1-based, and fire even when the new value equals
    // the old.
    active_ = p;
    fire(EVENT_VAL_CHANGED, p.y, p.x);
    fire(EVENT_COMMIT, p.y, p.x);
    return 0;
}

// Makes the cell current, then returns the editor that is already open there or opens one through
// the view.
QWidget *TableCtrl::openEditor(Point p) {
    Cell *c = cell(p);
    if (!c || !table_ || c->dimmed || c->mode != VAL_HOT || d.indicator)
        return nullptr;
    const QModelIndex index = table_->model()->index(p.y - 1, p.x - 1);
    table_->setCurrentIndex(index);
    if (QWidget *open = table_->indexWidget(index)) // a refused text keeps its editor open
        return open;
    table_->edit(index);
    // Qt gives an open editor back as the widget of its index, so this is null when no editor
    // could be opened.
    return table_->indexWidget(index);
}

// Row 1 is accepted in an empty table, since active_ holds that position there.
int TableCtrl::setActive(Point p) {
    if (p.y < 1 || p.x < 1 || p.x > columnCount() || p.y > std::max(1, rowCount()))
        return Runtime::get().fail(UIE_BAD_CELL, "active cell outside the table");
    active_ = p;
    // An empty table has no widget cell to select. Signals are blocked because active_ already
    // holds the new position.
    if (table_ && p.y <= rowCount()) {
        QSignalBlocker block(table_);
        table_->setCurrentCell(p.y - 1, p.x - 1);
    }
    return 0;
}

namespace {

// Attributes of a cell, and of a column's template for new rows.
using CellAttr = AttrRow<Cell>;

// One getter for any numeric field of Cell, chosen by member pointer at compile time. Flags and
// colors come out as numbers too, so a dimmed cell reads as 1.
template <auto Field> void cellNumber(const Cell &c, Value &v) {
    v = Value::number(static_cast<double>(c.*Field));
}

void readCell(const Cell &c, Value &v) {
    v = c.textual() ? Value::string(c.text) : Value::number(c.num);
}

// Follows the same type rule as setCellValue, but works on a bare Cell. It can therefore write a
// column's template, which has no position and nothing to redraw.
int writeCell(Cell &c, const Value &v) {
    if (c.textual() != (v.kind == Value::Text))
        return Runtime::get().fail(UIE_BAD_VALUE, "value of the wrong type for the cell");
    if (c.textual())
        c.text = v.text;
    else
        c.num = coerceCell(c, v.num);
    return 0;
}

// A changed range limits later edits; values already in the table stay as they are.
int cellLimit(Cell &c, double &limit, double &other, const Value &v) {
    limit = fitDataType(v.num, c.dataType);
    // Setting one limit past the other drags the other along, so the range is not left reversed.
    // With 0 to 10, a new minimum of 12 gives 12 to 12.
    if (c.min > c.max)
        other = limit;
    return 0;
}

int cellColor(unsigned &field, const Value &v) {
    // Keeps the low 24 bits, the RGB part: 0xFF112233 is stored as 0x112233.
    field = static_cast<unsigned>(v.num) & 0xFFFFFF;
    return 0;
}

// Each row gives an attribute, its value type, a getter and a setter. A null getter or setter
// makes getCellAttr or setCellAttr refuse the attribute. On a single cell the value and default
// rows do the same thing; they differ for a column, in setColumnAttr.
constexpr CellAttr kCellAttrs[] = {
    {ATTR_CTRL_VAL, AttrType::CtrlData, readCell, writeCell},
    {ATTR_DFLT_VALUE, AttrType::CtrlData, readCell, writeCell},
    {ATTR_MIN_VALUE, AttrType::CtrlData, cellNumber<&Cell::min>,
     [](Cell &c, const Value &v) { return cellLimit(c, c.min, c.max, v); }},
    {ATTR_MAX_VALUE, AttrType::CtrlData, cellNumber<&Cell::max>,
     [](Cell &c, const Value &v) { return cellLimit(c, c.max, c.min, v); }},
    {ATTR_INCR_VALUE, AttrType::CtrlData, cellNumber<&Cell::incr>,
     [](Cell &c, const Value &v) {
         // Written as a negated test so that NaN is refused as well.
         if (!(v.num > 0))
             return Runtime::get().fail(UIE_BAD_VALUE, "increment must be above 0");
         c.incr = v.num;
         return 0;
     }},
    {ATTR_PRECISION, AttrType::Int, cellNumber<&Cell::precision>,
     [](Cell &c, const Value &v) {
         const int iv = static_cast<int>(v.num);
         if (iv < 0 || iv > 15)
             return Runtime::get().fail(UIE_BAD_VALUE, "precision must be 0 to 15");
         // For a whole-number cell a valid precision is accepted but not stored, which keeps its
         // precision at 0. A column-wide call therefore needs no special case.
         if (!isIntegerDataType(c.dataType))
             c.precision = iv;
         return 0;
     }},
    {ATTR_CELL_DIMMED, AttrType::Int, cellNumber<&Cell::dimmed>,
     [](Cell &c, const Value &v) {
         c.dimmed = static_cast<int>(v.num) != 0;
         return 0;
     }},
    {ATTR_CELL_MODE, AttrType::Int, cellNumber<&Cell::mode>,
     [](Cell &c, const Value &v) {
         const int iv = static_cast<int>(v.num);
         if (iv != VAL_HOT && iv != VAL_INDICATOR)
             return Runtime::get().fail(UIE_BAD_VALUE, "cell mode must be VAL_HOT or VAL_INDICATOR");
         c.mode = iv;
         return 0;
     }},
    {ATTR_CELL_JUSTIFY, AttrType::Int, cellNumber<&Cell::justify>,
     [](Cell &c, const Value &v) {
         const int iv = static_cast<int>(v.num);
         if (iv < VAL_LEFT_JUSTIFIED || iv > VAL_RIGHT_JUSTIFIED)
             return Runtime::get().fail(UIE_BAD_VALUE, "unknown justification");
         c.justify = iv;
         return 0;
     }},
    {ATTR_TEXT_COLOR, AttrType::Int, cellNumber<&Cell::textColor>,
     [](Cell &c, const Value &v) { return cellColor(c.textColor, v); }},
    {ATTR_TEXT_BGCOLOR, AttrType::Int, cellNumber<&Cell::bgColor>,
     [](Cell &c, const Value &v) { return cellColor(c.bgColor, v); }},
    {ATTR_DATA_TYPE, AttrType::Int, cellNumber<&Cell::dataType>, nullptr},
    {ATTR_CELL_TYPE, AttrType::Int,
     [](const Cell &c, Value &v) { v = Value::number(c.textual() ? VAL_CELL_STRING : VAL_CELL_NUMERIC); }, nullptr},
    {ATTR_LABEL_TEXT, AttrType::String, nullptr, nullptr}, // a column's heading: see setColumnAttr
};

const CellAttr *cellAttr(int attr) {
    return findAttr<Cell>({kCellAttrs}, attr, Cell{}); // every row applies to every cell
}

} // namespace

// Reports the type for attributes that cells themselves refuse too, such as the label text, which
// works on columns alone.
AttrType TableCtrl::cellAttrType(int attr) const {
    const CellAttr *a = cellAttr(attr);
    return a ? a->type : AttrType::Unknown;
}

// Changes the Cell without redrawing it, as it may be a template. Callers that change a visible
// cell must call refreshCell afterwards.
int TableCtrl::setCellAttr(Cell &c, int attr, const Value &v) {
    const CellAttr *a = cellAttr(attr);
    if (!a || !a->set)
        return Runtime::get().fail(UIE_BAD_ATTRIBUTE,
                                   "attribute " + std::to_string(attr) + " cannot be set on a table cell");
    return a->set(c, v);
}

int TableCtrl::getCellAttr(const Cell &c, int attr, Value &v) const {
    const CellAttr *a = cellAttr(attr);
    if (!a || !a->get)
        return Runtime::get().fail(UIE_BAD_ATTRIBUTE,
                                   "attribute " + std::to_string(attr) + " is not readable on a table cell");
    a->get(c, v);
    return 0;
}

int TableCtrl::setCellAttr(Point p, int attr, const Value &v) {
    Cell *c = cell(p);
    if (!c)
        return UIE_BAD_CELL;
    const int s = setCellAttr(*c, attr, v);
    refreshCell(p.y - 1, p.x - 1);
    return s;
}

// The template is set first and serves as the check: if it refuses the value, no row has been
// touched.
int TableCtrl::setColumnAttr(int column, int attr, const Value &v) {
    if (column < 1 || column > columnCount())
        return Runtime::get().fail(UIE_BAD_CELL, "column " + std::to_string(column) + " is not in the table");
    if (attr == ATTR_LABEL_TEXT) {
        d.columns[column - 1].label = v.text;
        // The table takes ownership of the new header item and deletes the one it replaces.
        if (table_)
            table_->setHorizontalHeaderItem(column - 1, new QTableWidgetItem(QString::fromStdString(v.text)));
        return 0;
    }
    if (int s = setCellAttr(columns_[column - 1], attr, v); s < 0)
        return s;
    if (attr == ATTR_DFLT_VALUE)
        return 0; // the default is for rows still to come
    for (int r = 0; r < rowCount(); ++r) {
        // The result can be ignored: rows are copies of the template and their data type cannot be
        // set, so a value the template took suits them as well. A limit is applied to each cell's
        // own range: a new minimum of 7 turns a cell of 0 to 5 into 7 to 7.
        setCellAttr(rows_[r][column - 1], attr, v);
        refreshCell(r, column - 1);
    }
    return 0;
}

// Answers from the template, so changes made to single cells of the column do not show here.
int TableCtrl::getColumnAttr(int column, int attr, Value &v) {
    if (column < 1 || column > columnCount())
        return Runtime::get().fail(UIE_BAD_CELL, "column " + std::to_string(column) + " is not in the table");
    if (attr == ATTR_LABEL_TEXT) {
        v = Value::string(d.columns[column - 1].label);
        return 0;
    }
    return getCellAttr(columns_[column - 1], attr, v);
}

AttrTable TableCtrl::kindAttrs() const {
    static constexpr auto table = [](const Control &c) -> const TableCtrl & {
        return static_cast<const TableCtrl &>(c);
    };
    // Row and column counts have no setter; rows change through insertRows and deleteRows.
    static constexpr Attr rows[] = {
        {ATTR_NUM_ROWS, AttrType::Int, [](const Control &c, Value &v) { v = Value::number(table(c).rowCount()); },
         nullptr},
        {ATTR_NUM_COLUMNS, AttrType::Int, [](const Control &c, Value &v) { v = Value::number(table(c).columnCount()); },
         nullptr},
        {ATTR_FIRST_VISIBLE_ROW, AttrType::Int,
         [](const Control &c, Value &v) {
             const TableCtrl &t = table(c);
             // Deleting rows leaves the stored row as it was, so it is limited on reading: a
             // stored 8 with 5 rows left reads as 5, and as 1 when the table is empty.
             v = Value::number(std::min(t.firstVisible_, std::max(1, t.rowCount())));
         },
         [](Control &c, const Value &v) {
             auto &t = static_cast<TableCtrl &>(c);
             const int row = static_cast<int>(v.num);
             if (row < 1 || row > std::max(1, t.rowCount()))
                 return Runtime::get().fail(UIE_BAD_CELL, "row " + std::to_string(row) + " is not in the table of " +
                                                              std::to_string(t.rowCount()) + " rows");
             t.firstVisible_ = row;
             // Row 1 is valid in an empty table, but there is no item to scroll to.
             if (t.table_ && row <= t.rowCount())
                 t.table_->scrollToItem(t.table_->item(row - 1, 0), QAbstractItemView::PositionAtTop);
             return 0;
         }},
    };
    return rows;
}

} // namespace pelkor::ui
