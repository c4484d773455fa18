#include "platform/headless/recorder.h"

int main(int argc, char** argv) { return intro::RecordMain(argc, argv); }
