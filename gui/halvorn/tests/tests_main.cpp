/*
 * Maps each test class name to a function that creates the object, and returns the result of
 * runTestClasses as the exit code.
 */
#include "engine_tests.h"
#include "picture_tests.h"
#include "program_tests.h"
#include "test_main.h"

int main(int argc, char** argv)
{
    return runTestClasses(argc, argv,
                          {{"EngineTests", [] { return new EngineTests; }},
                           {"ProgramTests", [] { return new ProgramTests; }},
                           {"PictureTests", [] { return new PictureTests; }}});
}
