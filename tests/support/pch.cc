// The source of the shared precompiled header of the tests; it holds nothing else.
