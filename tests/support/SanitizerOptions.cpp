// Foundation allocations report exhaustion by returning null; under AddressSanitizer
// an impossible request must come back as null too instead of aborting the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
