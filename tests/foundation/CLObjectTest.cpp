/*
 * Checks the default equality and hash of the object base class, then the boxed number and boolean
 * classes that replace them, the class allocator and the byte order conversions. The tests share
 * no state, so their order does not matter. Comparisons run through base class references and
 * pointers, so they reach the boxed classes' own rules by virtual dispatch. The expected byte
 * order values hold on a little-endian machine.
 */
#include "CLBoolean.h"
#include "CLByteOrder.h"
#include "CLDouble.h"
#include "CLInt64.h"
#include "CLInteger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(CLObjectTest, PlainObjectEqualsOnlyItselfAndHashesToItsAddress)
{
    CLObject a, b;
    EXPECT_TRUE(a.equals(&a));
    EXPECT_FALSE(a.equals(&b));
    EXPECT_FALSE(a.equals(nullptr));
    EXPECT_EQ(a.hashCode(), static_cast<int32_t>(reinterpret_cast<uintptr_t>(&a)));
}

TEST(CLObjectTest, BoxedValuesEqualOnlyTheSameClassAndValue)
{
    CLInteger seven(7), otherSeven(7), eight(8);
    CLInt64 wideSeven(7);
    CLBoolean yes(true), alsoYes(true), no;
    // NaN must differ even from the very same object, so a shortcut that returns true for equal
    // addresses would break that row; the two zeros compare equal as IEEE values.
    CLDouble nan(std::nan("")), zero(0.0), minusZero(-0.0);

    struct Case
    {
        const char *name;
        const CLObject &left;
        const CLObject *right;
        bool equal;
    } cases[] = {
        {"int vs same int", seven, &otherSeven, true},
        {"int vs other int", seven, &eight, false},
        {"int vs int64 of same number", seven, &wideSeven, false},
        {"int64 vs int", wideSeven, &seven, false},
        {"bool true vs true", yes, &alsoYes, true},
        {"bool true vs false", yes, &no, false},
        {"NaN vs itself", nan, &nan, false},
        {"0.0 vs -0.0", zero, &minusZero, true},
        {"int vs null", seven, nullptr, false},
        {"bool vs null", yes, nullptr, false},
        {"int64 vs null", wideSeven, nullptr, false},
        {"double vs null", zero, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left.equals(c.right), c.equal);
    }
}

TEST(CLObjectTest, BoxedValuesHashAsDocumented)
{
    // The hash keeps the low 32 bits: 2^32 + 5 gives 5. Mixing in the high half by exclusive or
    // would give 4.
    EXPECT_EQ(CLInt64((int64_t(1) << 32) + 5).hashCode(), 5);
    EXPECT_EQ(CLBoolean(true).hashCode(), 1);
    EXPECT_EQ(CLBoolean(false).hashCode(), 0);
    EXPECT_EQ(CLDouble(3.9).hashCode(), 3);
    // Equal objects need equal hashes, and these two zeros are equal in the table above.
    EXPECT_EQ(CLDouble(0.0).hashCode(), CLDouble(-0.0).hashCode());
    EXPECT_EQ(CLInteger(-12).hashCode(), -12);
    // Out-of-range doubles must not be undefined behaviour; any fixed value will do.
    EXPECT_EQ(CLDouble(-1.5).hashCode(), CLDouble(-1.5).hashCode());
    EXPECT_EQ(CLDouble(1e20).hashCode(), CLDouble(1e20).hashCode());
}

TEST(CLObjectTest, GettersAndSettersReachTheStoredValue)
{
    CLInteger boxed(3);
    int32_t out = 0;
    // The getter writes through the pointer and returns that same pointer, which lets a call be
    // dereferenced directly, as done further down with the 64-bit class.
    EXPECT_EQ(boxed.getValue(&out), &out);
    EXPECT_EQ(out, 3);
    boxed.value() = 9;
    EXPECT_EQ(boxed.intValue(), 9);
    boxed.setValue(-1);
    CLInteger copy(boxed);
    EXPECT_EQ(copy.intValue(), -1);

    CLInt64 wide;
    EXPECT_EQ(wide.value(), 0);
    wide.setValue(INT64_MIN);
    int64_t wideOut = 0;
    EXPECT_EQ(*wide.getValue(&wideOut), INT64_MIN);
}

TEST(CLObjectTest, AllocationFailureYieldsNullInsteadOfThrowing)
{
    // A request no heap can satisfy: the class allocator returns null and the
    // constructor is never run.
    void *block = CLObject::operator new(SIZE_MAX / 2);
    EXPECT_EQ(block, nullptr);
    std::unique_ptr<CLInteger> boxed(new CLInteger(5));
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->intValue(), 5);
}

TEST(CLObjectTest, ByteOrderConversions)
{
    // The bytes 80 01 trade places and read as 0x0180; the little-endian conversions below leave
    // their value unchanged on the same machine.
    EXPECT_EQ(CLByteOrder::toBigEndian16(0x8001), 0x0180);
    EXPECT_EQ(CLByteOrder::toBigEndian16(0x00E9), 0xE900);
    EXPECT_EQ(CLByteOrder::fromBigEndian16(0x0180), 0x8001);
    EXPECT_EQ(CLByteOrder::toBigEndian32(0x11223344u), 0x44332211u);
    EXPECT_EQ(CLByteOrder::fromBigEndian32(0x44332211u), 0x11223344u);
    EXPECT_EQ(CLByteOrder::toLittleEndian16(0x8001), 0x8001);
    EXPECT_EQ(CLByteOrder::fromLittleEndian32(0x11223344u), 0x11223344u);
}
