// Carries the tests' precompiled headers (pch.h); nothing else.
