/* The step table of the sequence panel: see sequence_table.h. */
#include "sequence_table.h"

#include <limits.h>
#include <string.h>

/* Turning a failed count into 0 keeps a negative status from becoming a sequence's numSteps or a
   loop bound. */
int pelkorSeqTableRows(const PelkorSeqTable *table) {
    const int rows = table->countRows(table->context);
    return rows < 0 ? 0 : rows;
}

/* A hold-time cell as a whole number; a cell holds no other, but a value out
 * of range must not become one by an undefined conversion. */
static unsigned short wholeCell(double value) {
    /* The range is checked before the cast: 65535 is kept, 65536 and -1 give 0, and so does NaN,
       which fails both comparisons. A fraction is cut off, 2.9 to 2. */
    return value >= 0.0 && value <= (double)USHRT_MAX ? (unsigned short)value : 0;
}

int pelkorSeqTableRead(const PelkorSeqTable *table, PelkorSequence *out) {
    int rows = pelkorSeqTableRows(table);
    int status = 0;
    memset(out, 0, sizeof *out);
    /* steps has room for 99 entries, so the cut must come before the loop: a table of 120 rows
       gives 99 steps and -1. */
    if (rows > PELKOR_SEQ_MAX_STEPS) {
        rows = PELKOR_SEQ_MAX_STEPS;
        status = -1;
    }
    out->numSteps = rows;
    for (int row = 1; row <= rows; ++row) {
        PelkorSequenceStep *step = &out->steps[row - 1];
        double cells[PELKOR_SEQ_COLUMNS];
        for (int column = 1; column <= PELKOR_SEQ_COLUMNS; ++column) {
            /* A failed cell does not end the reading; it is set to 0 because the callback may have
               left it unset. */
            if (table->readCell(table->context, column, row, &cells[column - 1]) < 0) {
                cells[column - 1] = 0.0;
                status = -1;
            }
        }
        step->voltage = cells[PELKOR_SEQ_COL_VOLTAGE - 1];
        step->current = cells[PELKOR_SEQ_COL_CURRENT - 1];
        step->ovp = cells[PELKOR_SEQ_COL_OVP - 1];
        step->hours = wholeCell(cells[PELKOR_SEQ_COL_HOURS - 1]);
        step->minutes = wholeCell(cells[PELKOR_SEQ_COL_MINUTES - 1]);
        step->seconds = wholeCell(cells[PELKOR_SEQ_COL_SECONDS - 1]);
    }
    return status;
}

int pelkorSeqTableWrite(const PelkorSeqTable *table, const PelkorSequence *sequence) {
    /* The rows must exist before their cells are filled; a negative status here skips both loops. */
    int status = table->setRows(table->context, sequence->numSteps);
    for (int row = 1; status >= 0 && row <= sequence->numSteps; ++row) {
        const PelkorSequenceStep *step = &sequence->steps[row - 1];
        const double cells[PELKOR_SEQ_COLUMNS] = {
            [PELKOR_SEQ_COL_VOLTAGE - 1] = step->voltage, [PELKOR_SEQ_COL_CURRENT - 1] = step->current,
            [PELKOR_SEQ_COL_OVP - 1] = step->ovp,         [PELKOR_SEQ_COL_HOURS - 1] = step->hours,
            [PELKOR_SEQ_COL_MINUTES - 1] = step->minutes, [PELKOR_SEQ_COL_SECONDS - 1] = step->seconds};
        /* The first failure ends both loops, and the cells already written stay in the table. */
        for (int column = 1; status >= 0 && column <= PELKOR_SEQ_COLUMNS; ++column)
            status = table->writeCell(table->context, column, row, cells[column - 1]);
    }
    /* A positive status from a callback counts as success and is returned as 0. */
    return status < 0 ? status : 0;
}
