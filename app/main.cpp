#include "ins_main.h"

int main(int argc, char** argv) { return ins_main(argc, argv); }
