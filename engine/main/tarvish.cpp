// The tarvish program.
#include "engine/engine.h"

int main(int argc, char** argv) { return tarvish_main(argc, argv); }
