// The library's version, one number: major * 1000000 + minor * 10000 +
// patch * 100 + build. The build scripts read it for the shared object's
// version and soname and for the package files; apiVersion reports it.
#pragma once

#define QUILLANE_VERSION 80001
