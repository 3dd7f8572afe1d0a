// Public buffers and buffer lists: identity, memory, user objects, adding, revoking and clearing,
// and the members that reach a closed stream.
#include <cstdio>
#include <functional>
#include <set>

#include "PublicStreamSupport.h"

using namespace streamtest;

TEST_F(PublicStreamTest, ABufferIsNamedAfterItsAddress)
{
    KXAPI2::Buffer* one = makeBuffer();
    KXAPI2::Buffer* two = makeBuffer();
    char expected[40];
    snprintf(expected, sizeof(expected), "Buffer_%016llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(one)));
    EXPECT_STREQ(one->GetID().get(), expected);
    EXPECT_STRNE(one->GetID().get(), two->GetID().get());
    EXPECT_EQ(one->GetParent(), nullptr);
    EXPECT_NE(one->GetReserved(), nullptr);
}

TEST_F(PublicStreamTest, MemoryAndUserObjectsBeforeAndAfterAdding)
{
    int user = 0;
    KXAPI2::Buffer* own = makeBuffer(1000, &user);
    KXAPI2::Buffer producerMemory;
    KXAPI2::Buffer producerWithUser(&user);

    // Caller memory answers at any time; producer memory only once announced.
    EXPECT_EQ(own->GetMemPtr(), memory.back().get());
    EXPECT_EQ(own->GetMemSize(), 1000u);
    EXPECT_EQ(own->GetUserObj(), &user);
    EXPECT_EQ(producerWithUser.GetUserObj(), &user);
    struct Refusal
    {
        std::function<void()> call;
        const char* description;
    };
    for (const Refusal& refusal :
         std::vector<Refusal>{
             {[&] { producerMemory.GetMemPtr(); },
              "Function BUFFER_INFO_BASE not available, Buffer is not in BufferList. Please "
              "first add the Buffer to the BufferList."},
             {[&] { producerMemory.GetMemSize(); },
              "Function BUFFER_INFO_SIZE not available, Buffer is not in BufferList. Please "
              "first add the Buffer to the BufferList."},
             {[&] { producerMemory.GetUserObj(); }, "Function BUFFER_INFO_USER_PTR not available."},
             {[&] { producerMemory.GetWidth(); },
              "Function not available, Buffer is not in BufferList. Please first add the Buffer "
              "to the BufferList."}})
    {
        const Caught c = caught(refusal.call);
        EXPECT_EQ(c.type, "NotAvailableException");
        EXPECT_EQ(c.description, refusal.description);
    }
    EXPECT_EQ(caught([&] { producerMemory.GetChunkNodeTree(); }).type, "ErrorException");

    // One kind of memory at a time: the simulated stream does not mix them.
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    list->Add(own);
    EXPECT_EQ(own->GetMemPtr(), memory.back().get());
    EXPECT_EQ(own->GetParent(), stream);
    EXPECT_EQ(list->RevokeBuffer(own), &user);
    list->Add(&producerMemory);
    list->Add(&producerWithUser);
    EXPECT_NE(producerMemory.GetMemPtr(), nullptr);
    EXPECT_NE(producerMemory.GetMemPtr(), producerWithUser.GetMemPtr());
    EXPECT_EQ(producerMemory.GetMemSize(), stream->GetPayloadSize());
    EXPECT_EQ(producerMemory.GetParent(), stream);
    EXPECT_EQ(caught([&] { producerMemory.GetUserObj(); }).description,
              "Function BUFFER_INFO_USER_PTR not available.");
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(list->RevokeBuffer(&producerWithUser), &user);
    EXPECT_EQ(list->RevokeBuffer(&producerMemory), nullptr);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(own->GetParent(), nullptr);
}

// A buffer of producer memory whose node map cannot be built (the producer has no buffer port,
// or its description cannot be read) is added and listed all the same, and its frames arrive.
TEST_F(PublicStreamTest, AProducerBufferWithoutNodeMapIsAdded)
{
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    // The camera's payload size is read (and kept) in the first case, before the port reads fail.
    for (const char* fault :
         {"fail GCGetPortURL 1 -1003 no buffer port", "fail GCReadPort 2 -1010 unreadable"})
    {
        SCOPED_TRACE(fault);
        KXAPI2::Buffer buffer;
        world.control(fault);
        const Caught added = caught([&] { list->Add(&buffer); });
        world.control("clear-faults");
        EXPECT_EQ(added.type, "none") << added.description;
        EXPECT_EQ(list->size(), 1u);
        EXPECT_EQ(buffer.GetParent(), stream);
        EXPECT_EQ(caught([&] { buffer.GetNodeList(); }).type, "NotInitializedException");
        buffer.QueueBuffer();
        stream->StartAcquisitionContinuous();
        frames(1);
        EXPECT_EQ(stream->GetFilledBuffer(1000), &buffer);
        stream->StopAcquisition();
        list->RevokeBuffer(&buffer);
    }
}

TEST_F(PublicStreamTest, AddRevokeAndIterate)
{
    stream->Open();
    KXAPI2::BufferList* list = stream->GetBufferList();
    std::set<KXAPI2::Buffer*> added;
    for (int i = 0; i < 3; ++i)
    {
        KXAPI2::Buffer* buffer = makeBuffer();
        list->Add(buffer);
        added.insert(buffer);
        EXPECT_EQ(list->size(), uint64_t(i + 1));
        EXPECT_EQ((*list)[buffer->GetID()], buffer);
    }
    std::set<KXAPI2::Buffer*> walked;
    for (KXAPI2::BufferList::iterator it = list->begin(); it != list->end(); ++it)
        walked.insert(it->second);
    EXPECT_EQ(walked, added);
    // The producer's buffer at an index is the caller's listed buffer.
    EXPECT_EQ(added.count(stream->GetBufferByIndex(0)), 1u);
    EXPECT_NE(caught([&] { stream->GetBufferByIndex(7); }).type, "none");
    KXAPI2::BufferList::iterator found = list->find((*added.begin())->GetID());
    EXPECT_EQ(found->second, *added.begin());
    EXPECT_TRUE(found++ == list->end());
    EXPECT_EQ(caught([&] { (*list)["Buffer_x"]; }).description, "The ID Buffer_x is not in list.");

    // Refusals of Add and RevokeBuffer.
    Caught c = caught([&] { list->Add(nullptr); });
    EXPECT_EQ(c.type, "InvalidParameterException");
    EXPECT_EQ(c.description, "Access to an invalid Buffer object.");
    c = caught([&] { list->RevokeBuffer(nullptr); });
    EXPECT_EQ(c.type, "InvalidParameterException");
    EXPECT_EQ(c.description, "Invalid Buffer passed");

    // A revoked buffer can be added again.
    KXAPI2::Buffer* again = *added.begin();
    list->RevokeBuffer(again);
    EXPECT_EQ(list->size(), 2u);
    list->Add(again);
    again->QueueBuffer();
    EXPECT_EQ(list->GetQueuedCount(), 1u);
    // A queued buffer cannot be revoked; it stays listed.
    EXPECT_EQ(caught([&] { list->RevokeBuffer(again); }).type, "LowLevelException");
    EXPECT_EQ(list->size(), 3u);
    list->DiscardAllBuffers();
}

TEST_F(PublicStreamTest, ClearLeavesBuffersThatCanOnlyBeDeleted)
{
    KXAPI2::BufferList* list = openWithBuffers(2);
    list->DiscardAllBuffers();
    KXAPI2::Buffer* first = list->begin()->second;
    list->clear();
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(list->GetAnnouncedCount(), 0u);
    Caught c = caught([&] { first->GetParent(); });
    EXPECT_EQ(c.type, "NotAvailableException");
    EXPECT_EQ(c.description, "Invalid Buffer-object, Parent object is not available");
    c = caught([&] { first->GetMemPtr(); });
    EXPECT_EQ(c.type, "NotAvailableException");
    EXPECT_EQ(c.description, "Invalid Buffer-object, Memory Pointer is not available");
    EXPECT_EQ(caught([&] { first->QueueBuffer(); }).description,
              "Invalid Buffer-object, Queue Buffer failed;");
    EXPECT_EQ(caught([&] { first->GetChunkNodeTree(); }).description,
              "Invalid Buffer-object, ChunkNodeTree is not available");
    EXPECT_EQ(caught([&] { list->Add(first); }).type, "InvalidParameterException");
    EXPECT_STRNE(first->GetID().get(), "");
}

// A clear that cannot revoke a buffer (a queued one) takes out the buffers it revoked and
// leaves that one and the rest listed, so that a later clear can finish.
TEST_F(PublicStreamTest, AFailedClearKeepsOnlyTheBuffersItDidNotRevoke)
{
    KXAPI2::BufferList* list = openWithBuffers(3);
    list->DiscardAllBuffers();
    auto it = list->begin();
    ++it;
    KXAPI2::Buffer* queued = it->second;
    queued->QueueBuffer();
    EXPECT_EQ(caught([&] { list->clear(); }).type, "LowLevelException");
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(list->begin()->second, queued);
    EXPECT_EQ(list->GetAnnouncedCount(), 2u);
    list->DiscardAllBuffers();
    list->clear();
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(list->GetAnnouncedCount(), 0u);
}

TEST_F(PublicStreamTest, DeletingAListedBufferRevokesItAndTakesItOut)
{
    KXAPI2::BufferList* list = openWithBuffers(2);
    list->DiscardAllBuffers();
    deleteListed(list, list->begin()->second);
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(list->GetAnnouncedCount(), 1u);
}

// A buffer whose revoke, or whose add to another stream's list, was refused is still in its
// list; deleting it takes it out all the same, and the list's walks meet only live buffers.
TEST_F(PublicStreamTest, DeletingABufferAfterARefusalTakesItOutOfItsList)
{
    const std::vector<std::pair<const char*, std::function<void(KXAPI2::Buffer*)>>> refusals{
        {"revoke of a queued buffer",
         [&](KXAPI2::Buffer* buffer)
         {
             EXPECT_EQ(caught([&] { stream->GetBufferList()->RevokeBuffer(buffer); }).type,
                       "LowLevelException");
             EXPECT_EQ(buffer->GetParent(), nullptr);
         }},
        {"add to another camera's stream", [&](KXAPI2::Buffer* buffer)
         {
             KXAPI2::Interface* iface =
                 (*camera->GetParent()->GetParent()->GetInterfaces())["SimIf1"];
             iface->Open();
             iface->GetDevices()->Refresh(100);
             KXAPI2::Device* other = (*iface->GetDevices())["SimGev-KX0004"];
             other->Open();
             other->GetDataStreams()->Refresh();
             KXAPI2::DataStream* otherStream = (*other->GetDataStreams())["Stream0"];
             otherStream->Open();
             EXPECT_EQ(caught([&] { otherStream->GetBufferList()->Add(buffer); }).type,
                       "ResourceInUseException");
             // The refused add names its list's stream as the parent.
             EXPECT_EQ(buffer->GetParent(), otherStream);
         }}};
    for (const auto& [refusal, refuse] : refusals)
    {
        SCOPED_TRACE(refusal);
        KXAPI2::BufferList* list = openWithBuffers(2);
        KXAPI2::BufferList::iterator it = list->begin();
        KXAPI2::Buffer* doomed = it->second;
        KXAPI2::Buffer* kept = (++it)->second;
        refuse(doomed);
        list->DiscardAllBuffers();
        deleteListed(list, doomed);
        EXPECT_EQ(list->GetAnnouncedCount(), 1u);
        // Walks the list for the producer's buffer.
        EXPECT_EQ(stream->GetBufferByIndex(0), kept);
        stream->Close();
    }
}

// However the stream was closed, the reopened stream's list starts empty, clears, and takes the
// old buffers again; their memory stays the caller's.
TEST_F(PublicStreamTest, AReopenedStreamListsNoBuffersOfItsClose)
{
    const std::vector<std::pair<const char*, std::function<void()>>> closes{
        {"stream", [&] { stream->Close(); }},
        {"device", [&] { camera->Close(); }},
        {"system", [&] { camera->GetParent()->GetParent()->Close(); }}};
    for (const auto& [how, close] : closes)
    {
        SCOPED_TRACE(how);
        KXAPI2::BufferList* list = openWithBuffers(2);
        std::vector<std::pair<KXAPI2::Buffer*, void*>> old;
        for (auto it = list->begin(); it != list->end(); ++it)
            old.emplace_back(it->second, it->second->GetMemPtr());
        close();
        KXAPI2::System* system = camera->GetParent()->GetParent();
        if (!system->IsOpen())
        {
            system->Open();
            system->GetInterfaces()->Refresh(100);
            camera->GetParent()->Open();
            camera->GetParent()->GetDevices()->Refresh(100);
        }
        if (!camera->IsOpen())
            camera->Open();
        stream->Open();
        list = stream->GetBufferList();
        EXPECT_EQ(list->size(), 0u);
        EXPECT_NO_THROW(list->clear());
        for (const auto& [buffer, given] : old)
        {
            EXPECT_EQ(buffer->GetParent(), nullptr);
            list->Add(buffer);
            EXPECT_EQ(buffer->GetMemPtr(), given);
        }
        EXPECT_EQ(list->size(), 2u);
        EXPECT_NO_THROW(list->clear());
        EXPECT_EQ(list->size(), 0u);
        stream->Close();
    }
}

TEST_F(PublicStreamTest, ClosingResetsTheListedBuffers)
{
    KXAPI2::BufferList* list = openWithBuffers(1);
    KXAPI2::Buffer* buffer = list->begin()->second;
    stream->Close();
    const Caught c = caught([&] { buffer->QueueBuffer(); });
    EXPECT_EQ(c.type, "NotAvailableException");
    EXPECT_EQ(c.description, "Function not available, Buffer is not in BufferList. Please first "
                             "add the Buffer to the BufferList.");
    // Every member that reaches the stream fails at the closed stream.
    for (const auto& call : std::vector<std::function<void()>>{[&] { list->GetQueuedCount(); },
                                                               [&] { list->DiscardAllBuffers(); },
                                                               [&] { list->Add(makeBuffer()); }})
        EXPECT_EQ(caught(call).description, "Access to an invalid DataStream InternalPP object.");
    // The close took the buffers out of the list: nothing is left to clear.
    EXPECT_EQ(list->size(), 0u);
    EXPECT_NO_THROW(list->clear());
    EXPECT_EQ(buffer->GetParent(), nullptr);
}
