/* The step table of the sequence panel: its columns, its rows, and steps
 * moved between it and a sequence. Plain C without any panel: the panel code
 * hands in the few functions that reach its table, so the editor (which saves
 * and loads the table) and the runner (which plays it) read it the same way,
 * and tests use a plain array in its place.
 *
 * One row is one step; its cells are numbers. */
#ifndef PELKOR_SEQUENCE_TABLE_H
#define PELKOR_SEQUENCE_TABLE_H

#include "sequence_file.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Columns of the table, numbered from 1 as the panel numbers them: the three
 * setpoints, then the hold time in whole hours, minutes and seconds. */
typedef enum {
    PELKOR_SEQ_COL_VOLTAGE = 1,
    PELKOR_SEQ_COL_CURRENT,
    PELKOR_SEQ_COL_OVP,
    PELKOR_SEQ_COL_HOURS,
    PELKOR_SEQ_COL_MINUTES,
    PELKOR_SEQ_COL_SECONDS
} PelkorSeqColumn;
#define PELKOR_SEQ_COLUMNS 6

/* The functions that reach the table. Rows and columns count from 1; each
 * function returns a negative status on failure. */
typedef struct PelkorSeqTable {
    void *context;
    /* The number of rows. */
    int (*countRows)(void *context);
    int (*readCell)(void *context, int column, int row, double *value);
    /* Makes the table `rows` rows long, all of them new. */
    int (*setRows)(void *context, int rows);
    int (*writeCell)(void *context, int column, int row, double value);
} PelkorSeqTable;

/* Rows in the table; 0 when they cannot be counted. */
int pelkorSeqTableRows(const PelkorSeqTable *table);

/* The table's steps, read as they are now; out->repeat is left 0 (it is not
 * in the table). Returns 0, or -1 when the table has more rows than a
 * sequence holds (the first PELKOR_SEQ_MAX_STEPS are read) or a cell cannot
 * be read (it reads as 0). */
int pelkorSeqTableRead(const PelkorSeqTable *table, PelkorSequence *out);

/* Replaces the table's rows with the steps of a checked sequence. Returns 0,
 * or the first negative status. */
int pelkorSeqTableWrite(const PelkorSeqTable *table, const PelkorSequence *sequence);

#ifdef __cplusplus
}
#endif

#endif /* PELKOR_SEQUENCE_TABLE_H */
