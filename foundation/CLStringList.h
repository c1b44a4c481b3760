#pragma once

#include "CLList.h"
#include "CLString.h"

// Owned strings that builders (XML, SQL, DNS) fill piece by piece and then
// join into one string at its exact total length. Iterate with
// CLList<CLString>::Iterator (hasNext, next). Not locked.
class CLStringList : public CLList<CLString>
{
public:
    CLStringList() = default;

    // Appends a heap copy; false when it cannot be made.
    bool append(const CLString &text);
    // The list owns text from then on (it is deleted when it cannot be stored); false for null.
    bool append(CLString *text);
    bool prepend(const CLString &text);
    bool prepend(CLString *text);
    // Before the element at index; index == count appends. Any other index
    // inserts nothing and the caller keeps text.
    bool insertAt(int index, CLString *text);

    // Sum of the pieces' lengths in units.
    int totalLength() const;
    // All pieces in order as the list's one remaining piece, which is returned
    // (still owned by the list); an empty list yields one empty piece. Null,
    // with the pieces untouched, when memory runs out.
    CLString *join();
};
