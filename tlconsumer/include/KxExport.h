// Export marker of the public classes and functions of libkxapi2_genicam.
#pragma once

#define KXAPI2_API __attribute__((visibility("default")))
