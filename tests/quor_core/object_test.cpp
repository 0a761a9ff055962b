/*
 * Checks the reference-counting core: objects that start with one owner, the smart pointers
 * Managed and Local that take over or add references, and the exceptions raised when these rules
 * are broken. Tracked counts calls to its Delete override in an int owned by the test, so the
 * number shows which release ended an object. Ownership cases follow GetRefCount up and down as
 * scopes open and close. Exception cases obtain a copy of the raised object through CatchAs and
 * compare its text, function name and line. The closing table pins how that function name is cut
 * out of a compiler signature.
 */
#include <gtest/gtest.h>

#include "quor/object.h"
#include "test_util.h"

using namespace Quor;

namespace {

struct Tracked : Object {
    explicit Tracked(int* deletions) : Deletions(deletions) {}
    // Reached through the last Release(); a plain delete expression goes straight to the
    // destructor and leaves the counter alone. The counter is raised before the base call, since
    // Deletions cannot be read once the object is gone.
    void Delete() override
    {
        ++*Deletions;
        Object::Delete();
    }
    // Not owned: the test's int has to outlive the object.
    int* Deletions;
};

struct Derived : Tracked {
    using Tracked::Tracked;
};

} // namespace

TEST(Object, CountsReferencesAndDeletesOnceOnLastRelease)
{
    int deletions = 0;
    Tracked* t = new Tracked(&deletions);
    EXPECT_EQ(t->GetRefCount(), 1);
    t->Retain();
    t->Release();
    EXPECT_EQ(t->GetRefCount(), 1);
    EXPECT_EQ(deletions, 0);
    // The count went 1, 2, 1; giving up that last reference is what calls Delete().
    t->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(Object, DestroyingWithOtherOwnersRaisesBadDelete)
{
    int deletions = 0;
    Tracked* t = new Tracked(&deletions);
    t->Retain();
    // delete bypasses Release(), so the destructor meets a count of 2 and raises.
    auto e = CatchAs<BadDeleteException>([&] { delete t; });
    EXPECT_EQ(Narrow(e.GetMessage()), "Attemt to delete object with refcount > 1");
    EXPECT_EQ(Narrow(e.GetFunction()), "Quor::Object::~Object");
    EXPECT_GT(e.GetLine(), 0);

    // With 0 or 1 no other owner is left, so the destructor accepts both. RefCount is set directly
    // to reach each state.
    for (int count : {0, 1}) {
        Tracked* u = new Tracked(&deletions);
        u->RefCount = count;
        EXPECT_NO_THROW(delete u) << count;
    }
}

TEST(Object, DestructorDoesNotRaiseWhileUnwinding)
{
    int deletions = 0;
    try {
        // Leaving the try block destroys this object with a count of 2, which would normally
        // raise. A second exception escaping a destructor during unwinding ends the program
        // through std::terminate, so the destructor has to stay quiet and let "first" arrive.
        Tracked stackObject(&deletions);
        stackObject.Retain();
        throw Exception("first");
    } catch (const Exception& e) {
        EXPECT_EQ(Narrow(e.GetMessage()), "first");
    }
}

TEST(Managed, AdoptsRetainsOnCopyAndReleases)
{
    int deletions = 0;
    Tracked* t = new Tracked(&deletions);
    {
        // Taking a raw pointer adopts the reference that new created, so the count stays 1. The
        // copies b, c and up add one each, giving 4, and the end of the inner scope takes those
        // three away again.
        Managed<Tracked> a(t);
        EXPECT_EQ(t->GetRefCount(), 1);
        {
            Managed<Tracked> b(a);
            EXPECT_EQ(t->GetRefCount(), 2);
            Managed<Tracked> c;
            c = b;
            EXPECT_EQ(t->GetRefCount(), 3);
            Managed<Object> up(c); // upcast retains too
            EXPECT_EQ(t->GetRefCount(), 4);
        }
        EXPECT_EQ(t->GetRefCount(), 1);
        a = a; // self-assignment keeps the object alive
        Managed<Tracked>& alias = a;
        a = alias;
        EXPECT_EQ(t->GetRefCount(), 1);
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(a.Get(), t);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(Managed, AssignmentReleasesThePreviousObject)
{
    int deletions = 0;
    Managed<Tracked> m(new Tracked(&deletions));
    // Assigning a raw pointer adopts the new object and releases the old one, hence one deletion
    // here and a second when nullptr replaces the Derived.
    m = new Derived(&deletions);
    EXPECT_EQ(deletions, 1);
    m = nullptr;
    EXPECT_EQ(deletions, 2);
    EXPECT_TRUE(m.IsNull());
}

TEST(Managed, GetOnNullRaisesNullPointer)
{
    Managed<Tracked> m;
    auto e = CatchAs<NullPointerException>([&] { m.Get(); });
    EXPECT_EQ(Narrow(e.GetMessage()), "Null pointer access attempt");
    // GCC writes the unnamed namespace as {anonymous} in its signatures, and the expected text
    // relies on that spelling.
    EXPECT_EQ(Narrow(e.GetFunction()), "Quor::Managed<{anonymous}::Tracked>::Get");
    EXPECT_THROW(m->Retain(), NullPointerException);
}

TEST(Local, AdoptsRawPointerAndRetainsManaged)
{
    int deletions = 0;
    Managed<Tracked> m(new Tracked(&deletions));
    {
        Local<Tracked> l(m);
        EXPECT_EQ(m.GetPointer()->GetRefCount(), 2);
        Local<Object> up(l);
        EXPECT_EQ(m.GetPointer()->GetRefCount(), 3);
        Local<Object> fromManaged(m);
        EXPECT_EQ(m.GetPointer()->GetRefCount(), 4);
    }
    EXPECT_EQ(m.GetPointer()->GetRefCount(), 1);
    {
        Local<Tracked> l(new Tracked(&deletions));
        EXPECT_EQ(l->GetRefCount(), 1);
    }
    // Only the object adopted by the second l is gone; m still holds the first one.
    EXPECT_EQ(deletions, 1);
}

TEST(Local, NullRaisesNullPointerNamingTheConstructor)
{
    auto e = CatchAs<NullPointerException>([] { Local<Tracked> l(static_cast<Tracked*>(nullptr)); });
    EXPECT_EQ(Narrow(e.GetMessage()), "Null pointer access attempt");
    EXPECT_EQ(Narrow(e.GetFunction()), "Quor::Local<{anonymous}::Tracked>::Local");
    Managed<Tracked> empty;
    EXPECT_THROW(Local<Tracked> l(empty), NullPointerException);
    // The converting constructor has to make the same null check as the one for an equal type.
    EXPECT_THROW(Local<Object> l(empty), NullPointerException);
}

TEST(Exception, MessagesOfTheClassTree)
{
    struct Case {
        // Held by value, so each subclass is sliced to its base; message, function and line must
        // therefore live in Exception itself.
        Exception e;
        const char* message;
    };
    const Case cases[] = {
        {Exception(), ""},
        {Exception("given"), "given"},
        {BadDeleteException(), "Attemt to delete object with refcount > 1"},
        {IndexOutOfBoundsException(), "Index out of bounds"},
        {NullPointerException(), "Null pointer access attempt"},
        {NotSupportedException(String("Quor::FileSystem::CreateDirectory")),
         "Not supported: Quor::FileSystem::CreateDirectory"},
        {StreamCantReadException(), "Stream not readable"},
        {StreamCantWriteException(), "Stream not writeable"},
        {StreamCantSeekException(), "Stream not seekable"},
        {EndOfStreamException(), "End of Stream reached"},
        {StreamClosedException(), "Stream has closed"},
        {FileCantOpenException(NarrowString("a\xE9.txt")), "Couldn't open file: a\xE9.txt"},
        {FileNotFoundException("x.psg"), "File not found: x.psg"},
    };
    for (const Case& c : cases) {
        // The file name with \xE9 survives the trip: it is widened to 0xFFE9, and narrowing keeps
        // the low byte 0xE9.
        EXPECT_EQ(Narrow(c.e.GetMessage()), c.message);
        EXPECT_EQ(Narrow(c.e.GetFunction()), "<unknown>");
        EXPECT_EQ(c.e.GetLine(), 0);
    }
    // A narrow file name is widened as signed bytes.
    FileCantOpenException wide(NarrowString("\xE9"));
    EXPECT_EQ(wide.GetMessage()[wide.GetMessage().Length() - 1], 0xFFE9);
}

TEST(Exception, SubclassesAreCaughtThroughTheirBases)
{
    EXPECT_THROW(QUOR_THROW(EndOfStreamException), StreamException);
    EXPECT_THROW(QUOR_THROW(FileNotFoundException, "f"), FileException);
    EXPECT_THROW(QUOR_THROW(StreamClosedException), Exception);
}

namespace Ostra {
// Lives in a named namespace other than Quor, so that the recorded name must come from the
// signature and not from a fixed prefix.
struct CameraSpline {
    void Load() { QUOR_THROW(Quor::Exception, "Invalid DemoCam file"); }
};
} // namespace Ostra

TEST(Exception, RaiseRecordsQualifiedFunctionAndLine)
{
    Ostra::CameraSpline s;
    auto e = CatchAs<Exception>([&] { s.Load(); });
    EXPECT_EQ(Narrow(e.GetMessage()), "Invalid DemoCam file");
    EXPECT_EQ(Narrow(e.GetFunction()), "Ostra::CameraSpline::Load");
    EXPECT_GT(e.GetLine(), 0);

    // QUOR_THROW_IN takes the function name as an argument, which matters here because the
    // enclosing function is a lambda.
    auto n = CatchAs<NotSupportedException>([] { QUOR_THROW_IN("Quor::MessageBox", NotSupportedException, "x"); });
    EXPECT_EQ(Narrow(n.GetFunction()), "Quor::MessageBox");
    EXPECT_EQ(Narrow(n.GetMessage()), "Not supported: x");
}

TEST(Exception, QualifiedFunctionNameFromCompilerSignatures)
{
    // Return type, static and parameters are dropped, and the bindings after "with" replace the
    // template parameters, without a space after commas: Array<T, N> with T = int and N = 4
    // becomes Array<int,4>. Bindings are separated by semicolons, as a value may contain commas.
    // The conversion operator has a space inside its name, and CreateBuffer has nested parentheses
    // in its parameter list, so neither the last space nor the last opening parenthesis marks a
    // boundary.
    const char* cases[][2] = {
        {"void Quor::File::Read(void*, int)", "Quor::File::Read"},
        {"Quor::Object::~Object()", "Quor::Object::~Object"},
        {"static void Quor::Selector::Init()", "Quor::Selector::Init"},
        {"T& Quor::Array<T, N>::Get(int) [with T = int; int N = 4]", "Quor::Array<int,4>::Get"},
        {"void Quor::HashMap<K, V, Traits, N>::Add(const K&, const V&) [with K = const char*; V = unsigned int; "
         "Traits = Quor::HashMapDefaultTraits<const char*, unsigned int>; int N = 8]",
         "Quor::HashMap<const char*,unsigned int,Quor::HashMapDefaultTraits<const char*,unsigned int>,8>::Add"},
        {"T& Quor::List<T>::operator[](int) [with T = int]", "Quor::List<int>::operator[]"},
        {"Quor::Managed<T>::operator Quor::Local<T>() const [with T = Foo]",
         "Quor::Managed<Foo>::operator Quor::Local<Foo>"},
        {"const Quor::Stringt<short unsigned int>& Rastel::DX10Device::CreateBuffer(int (*)(int))",
         "Rastel::DX10Device::CreateBuffer"},
        {"", "<unknown>"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(QualifiedFunctionName(c[0])), c[1]) << c[0];
    EXPECT_EQ(Narrow(QualifiedFunctionName(nullptr)), "<unknown>");
}
