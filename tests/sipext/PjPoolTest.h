#pragma once

#include <gtest/gtest.h>
#include <pjlib.h>

// A test with the stack's base library up and a fresh memory pool per test.
class PjPoolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cache(), nullptr, 0);
    }
    static void TearDownTestSuite()
    {
        pj_caching_pool_destroy(&cache());
        pj_shutdown();
    }
    void SetUp() override { pool = pj_pool_create(&cache().factory, "test", 4096, 4096, nullptr); }
    void TearDown() override { pj_pool_release(pool); }

    static pj_caching_pool &cache()
    {
        static pj_caching_pool c;
        return c;
    }

    pj_pool_t *pool = nullptr;
};
