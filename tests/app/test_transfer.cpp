// Tests of this area are written here.
#include <gtest/gtest.h>
