/*
 * Gives runTestClasses a table of class names, each with a function that makes its test object,
 * and returns the result as the exit code.
 */
#include "engine_tests.h"
#include "install_location_tests.h"
#include "program_tests.h"
#include "test_main.h"

int main(int argc, char** argv)
{
    // ExitTests last: it leaves the manager running until the end.
    return runTestClasses(argc, argv,
                          {{"InstallLocationTests", [] { return new InstallLocationTests; }},
                           {"EngineTests", [] { return new EngineTests; }},
                           {"ProgramTests", [] { return new ProgramTests; }},
                           {"ExitTests", [] { return new ExitTests; }}});
}
