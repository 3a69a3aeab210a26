/*
 * Entry point: passes the arguments to trovek::run and returns its status.
 */
#include "app/app.hpp"

int main(int argc, char** argv) { return trovek::run(argc, argv); }
