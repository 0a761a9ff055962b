// Every scene the content build made reads cleanly, through the same file system
// the demo uses.

#include "quor/filesystem.h"
#include "testutil.h"

using namespace plexatest;

// Lists the run's cache directory, keeps the files whose names end in .psg, and takes each from a
// stream through a reader to a scene. The checks then follow each drawable to its mesh and compare
// buffer sizes with the mesh's own counts.
TEST(PsgContent, EveryGeneratedSceneReads)
{
    const std::string cache = std::string(NIMBRA_RUN_DIR) + "/cache";
    Quor::Local<Quor::NativeFileSystem> files(new Quor::NativeFileSystem(Quor::String(cache.c_str())));
    Quor::Array<Quor::FileInfo> list;
    files->GetFiles(Quor::String(""), list);
    std::vector<Quor::String> scenes;
    for (const Quor::FileInfo& info : list)
        if (!(info.Flags & Quor::FileInfo::FlagDirectory) && info.Name.EndsWith(Quor::String(".psg")))
            scenes.push_back(info.Name);
    // With no scenes the loop below would check nothing and pass, so an unbuilt cache is reported
    // as skipped.
    if (scenes.empty())
        GTEST_SKIP() << "no scenes in " << cache << " (build the content target first)";

    for (const Quor::String& name : scenes) {
        SCOPED_TRACE(narrow(name));
        // The catch sits inside the loop, so a scene that throws is reported and the next is still
        // read. A failed ASSERT differs: it returns from the whole test.
        try {
            Quor::Local<Quor::Stream> stream(files->OpenFile(name, Quor::FileModeRead));
            Quor::Local<Plexa::Psg::Reader> reader(new Plexa::Psg::Reader(stream.Get()));
            Quor::Local<Plexa::Psg::Scene> scene(reader->ReadScene());
            // Read to the last byte.
            EXPECT_EQ(stream->GetPosition(), stream->GetLength());
            EXPECT_GT(scene->GetDrawableCount(), 0);
            for (int i = 0; i < scene->GetDrawableCount(); ++i) {
                Plexa::Psg::Mesh* mesh = scene->GetDrawable(i)->GetMesh();
                ASSERT_NE(mesh, nullptr);
                // What the drawable scenes need: indexed triangle lists, whole buffers.
                EXPECT_EQ(mesh->GetPrimitiveType(), Plexa::Psg::Mesh::PrimitiveTriangleList);
                ASSERT_NE(mesh->GetIndexBuffer(), nullptr);
                // The size must be exact, not just large enough: 36 indices of 2 bytes need 72
                // bytes.
                EXPECT_EQ(mesh->GetIndexBuffer()->GetSizeInBytes(),
                          mesh->GetIndexCount() * mesh->GetIndexBuffer()->ElementSize);
                for (int b = 0; b < mesh->GetVertexBufferCount(); ++b)
                    EXPECT_EQ(mesh->GetVertexBuffer(b)->GetSizeInBytes(),
                              mesh->GetVertexCount() * mesh->GetVertexBuffer(b)->ElementSize);
            }
        } catch (const Quor::Exception& e) {
            ADD_FAILURE() << narrow(e.GetMessage()) << " @ " << narrow(e.GetFunction());
        }
    }
}
