/*
 * Hands the command line to CrunchMain and exits with its status.
 */
#include "tools/crunch_tool.h"

int main(int argc, char** argv) { return intro::CrunchMain(argc, argv); }
