/* A stand-in dravix that exits at once, for timing the report path. */
int main(void) { return 0; }
