# Fails with MESSAGE: the test or target of a part that could not be built.
message(FATAL_ERROR "${MESSAGE}")
