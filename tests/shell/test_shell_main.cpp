#include "test_shell.h"

#include "common/test_main.h"
#include "app/application.h"

// The shell's own application class, so that exceptions escaping the event
// loop go through its notify().
int main(int argc, char** argv) { return qw::test::run_tests<qw::QuiltwickApplication, ShellTest>(argc, argv); }

#include "moc_test_shell.cpp"  // compiled here rather than in a file of its own
