// The one source of test_program_headers, the program that compiles the test
// programs' shared precompiled header (tests/CMakeLists.txt). It holds no tests;
// GoogleTest's main runs none.
