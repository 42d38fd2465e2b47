// The entry point shared by every application of the framework.
#include "shell/run.hpp"

int main(int argc, char** argv) { return quill::shell::main_entry(argc, argv); }
