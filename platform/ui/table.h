// Table control: rows of typed cells with per-cell ranges and an active cell.
#pragma once

#include "control.h"

class QTableWidget;

namespace pelkor::ui {

struct Cell {
    int dataType = VAL_DOUBLE;
    double num = 0.0;
    std::string text;
    double min = 0.0, max = 0.0, incr = 1.0;
    int precision = 2;
    bool dimmed = false;
    int mode = VAL_HOT;
    int justify = VAL_RIGHT_JUSTIFIED;
    unsigned textColor = 0xE8F0F8, bgColor = 0x0E1114;
    bool textual() const { return dataType == VAL_STRING; }
};

class TableCtrl : public Control {
public:
    static constexpr const char *kNoun = "a table";
    TableCtrl(Panel &panel, const ControlDesc &desc);

    int rowCount() const { return static_cast<int>(rows_.size()); }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    int insertRows(int index, int count);
    int deleteRows(int index, int count);

    Cell *cell(Point p); // records an error when outside the table
    int setCellValue(Point p, const Value &v);
    int cellValue(Point p, Value &v);
    AttrType cellAttrType(int attr) const;
    int setCellAttr(Cell &c, int attr, const Value &v);
    int getCellAttr(const Cell &c, int attr, Value &v) const;
    int setCellAttr(Point p, int attr, const Value &v);
    int setColumnAttr(int column, int attr, const Value &v); // every cell and the rows still to come
    int getColumnAttr(int column, int attr, Value &v);
    int resolve(Rect r, Rect &out); // -1 extents run to the last row / column

    Point active() const { return active_; }
    int setActive(Point p);
    int userEdit(Point p, const Value &v); // operator's edit: coerced, then EVENT_COMMIT
    QWidget *openEditor(Point p);          // the cell's editor, as a double click opens it; null if not editable

    void refreshCell(int row, int column); // 0-based

protected:
    void build() override;
    AttrTable kindAttrs() const override;

private:
    void refreshAll();
    std::vector<Cell> columns_; // template of each column for new rows
    std::vector<std::vector<Cell>> rows_;
    QTableWidget *table_ = nullptr;
    Point active_{1, 1};
    int firstVisible_ = 1;
};

} // namespace pelkor::ui
