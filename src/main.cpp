/*
 * Hands the command line to bm::runPlayer and returns its exit code.
 */
#include "app/main_loop.h"

int main(int argc, char** argv) { return bm::runPlayer(argc, argv); }
