/*
 * Hands the process's arguments to CobaltineApp::main and returns its exit code.
 */
#include "Mirvel/Shell/CobaltineApp.h"

int main(int argc, char** argv) { return mirvel::CobaltineApp::main(argc, argv); }
