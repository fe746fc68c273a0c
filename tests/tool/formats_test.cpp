/*
 * Checks that ParseFormat yields a value for the name hex.
 */
#include "formats.h"

#include <gtest/gtest.h>
TEST(Formats, Placeholder) { EXPECT_TRUE(qxencode::ParseFormat("hex").has_value()); }
