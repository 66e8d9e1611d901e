/* A deliberately wrong shared library that the export check must reject. */

/* Exported with default visibility, as a library without a version script
 * exports everything. */
int BdcSetOvPrinter(int value) { return value; }
int BdcExtraFunction(int value) { return value + 1; }
/* The right name, but data instead of code. */
int BdcGetOvPrinter = 7;
