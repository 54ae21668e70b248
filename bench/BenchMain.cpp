// The main of every bench binary that does not define its own (see BenchRatio.h).
#include "BenchRatio.h"

int main(int argc, char** argv) { return BenchRatio::runMain(argc, argv); }
