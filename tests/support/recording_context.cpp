/*
 * Each operation of the device appends a RecordedCall to m_calls, and nothing is rendered. A
 * creation draws its handle from makeHandle, which enters it in m_live, and most creations also
 * keep the description in a map under that handle. The queries look the handle up there through
 * findIn. A destroy call goes through recordDestroy, which checks m_live, and then drops the copy.
 * installRecordingContext has to run first, and the pointer it returns is good until
 * removeRecordingContext.
 */
#include "support/recording_context.h"

#include "gfx/graphics_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/storage_layout.h"

namespace bm::gfx {
namespace {

// Looks up without inserting, so asking about an unknown handle leaves the map as it was. The
// result is const when the map is. It stays valid while other entries come and go, because
// std::map does not move its elements; only erasing the entry ends it.
template <typename Map, typename Handle>
auto* findIn(Map& map, Handle* handle) {
  auto found = map.find(static_cast<const void*>(handle));
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

RecordingContext::~RecordingContext() {
  // A test that forgot a freeReadback sees it in outstandingReadbacks; the
  // memory itself need not outlive the device.
  for (void* memory : m_readbacks) {
    // These blocks come from malloc in readTexture. freeReadback takes a block off the list before
    // freeing it, so none is freed twice.
    std::free(memory);
  }
}

// --- what the tests read ---

size_t RecordingContext::countCalls(std::string_view operation) const {
  // Counts over the log since the last clearCalls.
  return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                           [&](const RecordedCall& call) {
                                             return call.operation == operation;
                                           }));
}

const RecordedCall* RecordingContext::lastCall(std::string_view operation) const {
  // Searches from the newest call back. The result points into m_calls, so a further recorded call
  // or clearCalls can invalidate it; read or copy what is needed before using the device again.
  for (auto call = m_calls.rbegin(); call != m_calls.rend(); ++call) {
    if (call->operation == operation) {
      return &*call;
    }
  }
  return nullptr;
}

// The names are copied, so the list stays usable after more calls are recorded or the log is
// cleared.
std::vector<std::string> RecordingContext::operationNames() const {
  std::vector<std::string> names;
  names.reserve(m_calls.size());
  for (const RecordedCall& call : m_calls) {
    names.push_back(call.operation);
  }
  return names;
}

// Walks all live handles, since m_live is ordered by handle and not by kind.
size_t RecordingContext::liveCount(ObjectKind kind) const {
  return static_cast<size_t>(std::count_if(m_live.begin(), m_live.end(),
                                           [&](const auto& entry) { return entry.second == kind; }));
}

size_t RecordingContext::liveTotal() const { return m_live.size(); }

// Looks at the handle alone, whatever its kind. Null is never live, because makeHandle enters no
// null.
bool RecordingContext::isLive(const void* handle) const { return m_live.count(handle) != 0; }

// The description's code pointer leads to the kept bytes; both end when the shader is destroyed.
const ShaderDesc* RecordingContext::shaderDesc(const Shader_t* shader) const {
  const ShaderCopy* copy = findIn(m_shaders, shader);
  return copy == nullptr ? nullptr : &copy->desc;
}

const BufferDesc* RecordingContext::bufferDesc(const Buffer_t* buffer) const {
  const BufferCopy* copy = findIn(m_buffers, buffer);
  return copy == nullptr ? nullptr : &copy->desc;
}

// This is the live storage and not a snapshot: later updateBuffer calls show through the same
// pointer until the buffer is destroyed.
const std::vector<uint8_t>* RecordingContext::bufferContents(const Buffer_t* buffer) const {
  const BufferCopy* copy = findIn(m_buffers, buffer);
  return copy == nullptr ? nullptr : &copy->contents;
}

const SamplerDesc* RecordingContext::samplerDesc(const Sampler_t* sampler) const {
  return findIn(m_samplers, sampler);
}

const RenderTargetSetDesc* RecordingContext::renderTargetSetDesc(
    const RenderTargetSet_t* set) const {
  return findIn(m_renderTargetSets, set);
}

const PipelineDesc* RecordingContext::pipelineDesc(const Pipeline_t* pipeline) const {
  return findIn(m_pipelines, pipeline);
}

const VertexLayoutDesc* RecordingContext::vertexLayoutDesc(const VertexLayout_t* layout) const {
  return findIn(m_vertexLayouts, layout);
}

// The setting holds for all later creations of the kind until it is switched back. Objects already
// made are untouched. The kind is used as an array index, so it must be below ObjectKind::Count.
void RecordingContext::setCreationFails(ObjectKind kind, bool fails) {
  m_creationFails[static_cast<size_t>(kind)] = fails;
}

// --- helpers ---

RecordedCall& RecordingContext::record(std::string operation) {
  // The reference points into m_calls and may dangle after the next record, so callers fill in the
  // arguments straight away.
  RecordedCall& call = m_calls.emplace_back();
  call.operation = std::move(operation);
  return call;
}

// The first handle is 0x10000 + 1 * 16 = 0x10010, the next 0x10020. The counter is shared by all
// kinds and never goes back, so a handle is not reused after its object is destroyed, and a stale
// one cannot pass for a newer object. A kind set to fail gets null, uses up no number and adds
// nothing to m_live.
const void* RecordingContext::makeHandle(ObjectKind kind) {
  if (m_creationFails[static_cast<size_t>(kind)]) {
    return nullptr;
  }
  // Aligned, distinct, far from null and from the back-buffer marker; never
  // dereferenced.
  const auto* handle = reinterpret_cast<const void*>(0x10000 + m_nextHandle++ * 16);
  m_live.emplace(handle, kind);
  return handle;
}

// The kind has to match as well: a buffer's handle given to destroyTexture stays live as a buffer,
// and recordDestroy counts the call as unknown.
bool RecordingContext::release(const void* handle, ObjectKind kind) {
  auto found = m_live.find(handle);
  if (found == m_live.end() || found->second != kind) {
    return false;
  }
  m_live.erase(found);
  return true;
}

void RecordingContext::recordDestroy(const char* operation, const void* handle,
                                     ObjectKind kind) {
  // Logged before the check, so a destroy of an unknown handle is in the log too. Null counts as
  // unknown, as does a second destroy of the same handle.
  record(operation).objects = {handle};
  if (!release(handle, kind)) {
    ++m_unknownDestroys;
  }
}

// --- creations ---

void RecordingContext::resize(uint32_t width, uint32_t height) {
  record("resize").values = {width, height};
}

// As in the other creations, the call is logged even when it fails, with null as its first object.
Shader_t* RecordingContext::createShader(const ShaderDesc& desc) {
  const void* handle = makeHandle(ObjectKind::Shader);
  RecordedCall& call = record("createShader");
  call.objects = {handle};
  call.values = {static_cast<uint64_t>(desc.kind), desc.size, desc.isBinary ? 1u : 0u};
  if (handle != nullptr) {
    ShaderCopy& copy = m_shaders[handle];
    const auto* bytes = static_cast<const uint8_t*>(desc.code);
    // Null code gives the empty range from null to null, so the size is not added to a null
    // pointer.
    copy.code.assign(bytes, bytes == nullptr ? bytes : bytes + desc.size);
    // The assignment brings the caller's code pointer along, so the pointer must be set to the
    // kept bytes afterwards, not before.
    copy.desc = desc;
    copy.desc.code = copy.code.data();
  }
  return static_cast<Shader_t*>(const_cast<void*>(handle));
}

Buffer_t* RecordingContext::createBuffer(const BufferDesc& desc) {
  const void* handle = makeHandle(ObjectKind::Buffer);
  RecordedCall& call = record("createBuffer");
  call.objects = {handle};
  call.values = {desc.size, desc.cpuAccess, desc.flags, desc.unorderedAccess ? 1u : 0u,
                 desc.stride};
  if (handle != nullptr) {
    BufferCopy& copy = m_buffers[handle];
    // Sized and zeroed even without initial data, so that updateBuffer has storage to write to and
    // unwritten bytes read as 0.
    copy.contents.assign(desc.size, 0);
    if (desc.data != nullptr) {
      std::memcpy(copy.contents.data(), desc.data, desc.size);
    }
    copy.desc = desc;
    // The kept description now leads to the current contents, later updates included, and not to
    // the caller's memory.
    copy.desc.data = copy.contents.data();
  }
  return static_cast<Buffer_t*>(const_cast<void*>(handle));
}

Texture_t* RecordingContext::createTexture(const TextureDesc& desc) {
  const void* handle = nullptr;
  // A rebuild does not go through makeHandle, so setCreationFails has no effect on it and the live
  // count stays the same. A recreate handle that is no longer live gets a new handle instead.
  if (desc.recreate != nullptr && isLive(desc.recreate)) {
    handle = desc.recreate;  // rebuilt in place: same object
  } else {
    handle = makeHandle(ObjectKind::Texture);
  }
  RecordedCall& call = record("createTexture");
  // The second object tells the cases apart: null for a plain creation, equal to the first for a
  // rebuild in place, different when the old handle was dead.
  call.objects = {handle, desc.recreate};
  call.values = {desc.width,     desc.height,    desc.depth,     desc.mipLevels,
                 desc.arraySize, desc.format,    desc.dimension, desc.cpuAccess,
                 desc.flags,     desc.data != nullptr ? 1u : 0u};
  if (handle != nullptr) {
    // On a rebuild this finds the existing entry and overwrites it, so a pointer from an earlier
    // getTextureDesc shows the new description.
    TextureDesc& copy = m_textures[handle];
    copy = desc;
    copy.data = nullptr;  // the caller's memory is gone after the call
    copy.recreate = nullptr;
  }
  return static_cast<Texture_t*>(const_cast<void*>(handle));
}

Sampler_t* RecordingContext::createSampler(const SamplerDesc& desc) {
  const void* handle = makeHandle(ObjectKind::Sampler);
  RecordedCall& call = record("createSampler");
  call.objects = {handle};
  call.values = {desc.filter, desc.addressU, desc.addressV, desc.addressW, desc.compareFunc};
  // A failed creation keeps no copy, so null never becomes a key and a query for it answers null.
  if (handle != nullptr) {
    m_samplers[handle] = desc;
  }
  return static_cast<Sampler_t*>(const_cast<void*>(handle));
}

RenderTargetSet_t* RecordingContext::createRenderTargetSet(const RenderTargetSetDesc& desc) {
  const void* handle = makeHandle(ObjectKind::RenderTargetSet);
  RecordedCall& call = record("createRenderTargetSet");
  // All four target slots are logged whatever desc.count says, which keeps the depth target at
  // index 5.
  call.objects = {handle, desc.targets[0], desc.targets[1], desc.targets[2], desc.targets[3],
                  desc.depthTarget};
  call.values = {desc.count, desc.depthLoadAction};
  if (handle != nullptr) {
    m_renderTargetSets[handle] = desc;
  }
  return static_cast<RenderTargetSet_t*>(const_cast<void*>(handle));
}

Pipeline_t* RecordingContext::createPipeline(const PipelineDesc& desc) {
  const void* handle = makeHandle(ObjectKind::Pipeline);
  RecordedCall& call = record("createPipeline");
  // The new handle is at index 0, the shaders at 1 and 2, and the render target set at 7.
  call.objects = {handle,     desc.vertex, desc.pixel,        desc.vertexLayout,
                  desc.blend, desc.raster, desc.depthStencil, desc.renderTargetSet};
  call.values = {desc.topology};
  if (handle != nullptr) {
    m_pipelines[handle] = desc;
  }
  return static_cast<Pipeline_t*>(const_cast<void*>(handle));
}

VertexLayout_t* RecordingContext::createVertexLayout(const VertexLayoutDesc& desc) {
  const void* handle = makeHandle(ObjectKind::VertexLayout);
  RecordedCall& call = record("createVertexLayout");
  call.objects = {handle};
  // The log holds just the two counts; the elements themselves are read through vertexLayoutDesc.
  call.values = {desc.elementCount, desc.slotCount};
  if (handle != nullptr) {
    m_vertexLayouts[handle] = desc;
  }
  return static_cast<VertexLayout_t*>(const_cast<void*>(handle));
}

// No description is kept for this kind. The shader it was made from can be read from the log
// alone, as the second object.
ComputePipeline_t* RecordingContext::createComputePipeline(Shader_t* computeShader) {
  const void* handle = makeHandle(ObjectKind::ComputePipeline);
  record("createComputePipeline").objects = {handle, computeShader};
  return static_cast<ComputePipeline_t*>(const_cast<void*>(handle));
}

// --- destruction ---

void RecordingContext::destroyShader(Shader_t* shader) {
  recordDestroy("destroyShader", shader, ObjectKind::Shader);
  // Pointers from shaderDesc are dead from here on. A handle of another kind is not a key in this
  // map, so a mistaken destroy erases nothing.
  m_shaders.erase(shader);
}

void RecordingContext::destroyBuffer(Buffer_t* buffer) {
  recordDestroy("destroyBuffer", buffer, ObjectKind::Buffer);
  // The contents go too, and with them the pointers that bufferContents and mapBuffer gave out.
  m_buffers.erase(buffer);
}

void RecordingContext::destroyTexture(Texture_t* texture) {
  recordDestroy("destroyTexture", texture, ObjectKind::Texture);
  // From here on getTextureDesc and readTexture answer null for this handle.
  m_textures.erase(texture);
}

void RecordingContext::destroySampler(Sampler_t* sampler) {
  recordDestroy("destroySampler", sampler, ObjectKind::Sampler);
  m_samplers.erase(sampler);
}

void RecordingContext::destroyRenderTargetSet(RenderTargetSet_t* set) {
  recordDestroy("destroyRenderTargetSet", set, ObjectKind::RenderTargetSet);
  // The textures the set names stay live; each needs its own destroyTexture.
  m_renderTargetSets.erase(set);
}

void RecordingContext::destroyPipeline(Pipeline_t* pipeline) {
  recordDestroy("destroyPipeline", pipeline, ObjectKind::Pipeline);
  m_pipelines.erase(pipeline);
}

void RecordingContext::destroyVertexLayout(VertexLayout_t* layout) {
  recordDestroy("destroyVertexLayout", layout, ObjectKind::VertexLayout);
  m_vertexLayouts.erase(layout);
}

void RecordingContext::destroyComputePipeline(ComputePipeline_t* pipeline) {
  recordDestroy("destroyComputePipeline", pipeline, ObjectKind::ComputePipeline);
}

// --- state, binds and draws ---

void RecordingContext::setViewport(const Viewport& viewport) {
  record("setViewport").floats = {viewport.x,     viewport.y,        viewport.width,
                                  viewport.height, viewport.minDepth, viewport.maxDepth};
}

// A left edge of -8 is stored as 0xFFFFFFFFFFFFFFF8, and a cast to int64_t gives -8 again.
void RecordingContext::setScissor(const ScissorRect& rect) {
  // Two's complement keeps negative coordinates recoverable with a cast back.
  record("setScissor").values = {static_cast<uint64_t>(static_cast<int64_t>(rect.left)),
                                 static_cast<uint64_t>(static_cast<int64_t>(rect.top)),
                                 static_cast<uint64_t>(static_cast<int64_t>(rect.right)),
                                 static_cast<uint64_t>(static_cast<int64_t>(rect.bottom))};
}

void RecordingContext::beginPass(RenderTargetSet_t* set) { record("beginPass").objects = {set}; }

// Binds are logged as given. They do not check that the handle is live and keep no current state,
// so a test works out what was bound from the order of calls.
void RecordingContext::bindPipeline(Pipeline_t* pipeline) {
  record("bindPipeline").objects = {pipeline};
}

void RecordingContext::bindComputePipeline(ComputePipeline_t* pipeline) {
  record("bindComputePipeline").objects = {pipeline};
}

void RecordingContext::bindBuffer(Buffer_t* buffer, uint32_t slot, uint32_t flags,
                                  uint64_t offset, uint64_t size) {
  RecordedCall& call = record("bindBuffer");
  call.objects = {buffer};
  call.values = {slot, flags, offset, size};
}

void RecordingContext::bindTexture(Texture_t* texture, Sampler_t* sampler, uint32_t slot,
                                   uint32_t stages) {
  RecordedCall& call = record("bindTexture");
  call.objects = {texture, sampler};
  call.values = {slot, stages};
}

void RecordingContext::updateBuffer(Buffer_t* buffer, const BufferData& data, uint64_t offset,
                                    bool discard) {
  RecordedCall& call = record("updateBuffer");
  call.objects = {buffer};
  // Offset and size are logged as asked for, before any clipping. Discard is logged only: bytes
  // outside the range keep their values.
  call.values = {offset, data.size, discard ? 1u : 0u};
  BufferCopy* copy = findIn(m_buffers, buffer);
  // An offset at or past the end copies nothing. This check also keeps the subtraction below from
  // wrapping around.
  if (copy == nullptr || data.data == nullptr || offset >= copy->contents.size()) {
    return;
  }
  // Only the part inside the buffer is kept; the recorded size shows the rest.
  const uint64_t inside = std::min<uint64_t>(data.size, copy->contents.size() - offset);
  // With a 16-byte buffer, offset 12 and 8 bytes of data, min(8, 16 - 12) = 4 bytes are copied
  // while the log says 8.
  std::memcpy(copy->contents.data() + offset, data.data, inside);
}

void RecordingContext::updateTexture(Texture_t* texture, const TextureUpdateDesc& update) {
  RecordedCall& call = record("updateTexture");
  // The address of the data is logged, not the data, so a test may compare it but not read through
  // it later.
  call.objects = {texture, update.data};
  call.values = {update.x, update.y, update.mipLevel, update.width, update.height,
                 update.dataSize};
}

void* RecordingContext::readTexture(Texture_t* texture, const TextureReadRegion& region,
                                    int32_t* rowPitch, int32_t* size) {
  RecordedCall& call = record("readTexture");
  call.objects = {texture};
  call.values = {region.x, region.y, region.width, region.height, region.mipLevel, region.format};

  uint32_t format = region.format;
  // A region format without a storage unit falls back to the texture's own format, or to none for
  // an unknown texture.
  if (!hasStorageUnit(format)) {
    const TextureDesc* desc = findIn(m_textures, texture);
    format = desc == nullptr ? kTextureFormatNone : desc->format;
  }
  const uint64_t bytes = levelBytes(format, region.width, region.height, region.depth);
  // The call is already in the log here. Both outputs are set to 0 so that a caller does not go on
  // with old values.
  if (!isLive(texture) || bytes == 0) {
    if (rowPitch != nullptr) *rowPitch = 0;
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  auto* memory = static_cast<uint8_t*>(std::malloc(bytes));
  for (uint64_t index = 0; index < bytes; ++index) {
    // With a fill of 1, 2, 3 a block of 7 bytes reads 1, 2, 3, 1, 2, 3, 1. The empty case is
    // tested first because a remainder by 0 is undefined.
    memory[index] = readbackFill.empty() ? 0 : readbackFill[index % readbackFill.size()];
  }
  // Counted as outstanding until freeReadback is given this same address.
  m_readbacks.push_back(memory);
  if (rowPitch != nullptr) *rowPitch = static_cast<int32_t>(rowBytes(format, region.width));
  if (size != nullptr) *size = static_cast<int32_t>(bytes);
  return memory;
}

// Gives the kept contents directly, without a copy. Their size never changes after creation, so
// updates do not move them and the pointer holds until destroyBuffer.
const void* RecordingContext::mapBuffer(Buffer_t* buffer) {
  record("mapBuffer").objects = {buffer};
  BufferCopy* copy = findIn(m_buffers, buffer);
  return copy == nullptr ? nullptr : copy->contents.data();
}

// Nothing but a log entry: no mapped state is kept, so mapping and unmapping are paired up by
// reading the log.
void RecordingContext::unmapBuffer(Buffer_t* buffer) { record("unmapBuffer").objects = {buffer}; }

void RecordingContext::freeReadback(void* memory) {
  record("freeReadback").objects = {memory};
  // Only an address that readTexture gave out, and that is still outstanding, is freed. Null, a
  // foreign address or a second call is just logged.
  auto found = std::find(m_readbacks.begin(), m_readbacks.end(), memory);
  if (found != m_readbacks.end()) {
    m_readbacks.erase(found);
    std::free(memory);
  }
}

void RecordingContext::draw(uint32_t vertexCount, uint32_t firstVertex) {
  record("draw").values = {vertexCount, firstVertex};
}

void RecordingContext::drawIndexed(uint32_t indexCount, Buffer_t* indexBuffer,
                                   uint32_t indexFormat, uint32_t byteOffset) {
  RecordedCall& call = record("drawIndexed");
  call.objects = {indexBuffer};
  call.values = {indexCount, indexFormat, byteOffset};
}

void RecordingContext::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                            Buffer_t* indexBuffer, uint32_t indexFormat,
                                            uint32_t byteOffset) {
  RecordedCall& call = record("drawIndexedInstanced");
  call.objects = {indexBuffer};
  // The instance count comes second, so the format and offset are at indexes 2 and 3 here, against
  // 1 and 2 in drawIndexed.
  call.values = {indexCount, instanceCount, indexFormat, byteOffset};
}

void RecordingContext::dispatch(const DispatchSize& total, const DispatchSize& groupSize) {
  // The total fills indexes 0 to 2 and the group size 3 to 5; no number of groups is worked out.
  record("dispatch").values = {total.x, total.y, total.z, groupSize.x, groupSize.y, groupSize.z};
}

void RecordingContext::generateMips(Texture_t* texture, int32_t skip) {
  RecordedCall& call = record("generateMips");
  call.objects = {texture};
  // Widened with its sign as in setScissor, so a cast to int64_t gives a negative skip back.
  call.values = {static_cast<uint64_t>(static_cast<int64_t>(skip))};
}

void RecordingContext::endPass() { record("endPass"); }

void RecordingContext::unbindCompute() { record("unbindCompute"); }

void RecordingContext::present() { record("present"); }

// Queries are not logged, so they do not disturb the sequences a test checks.
const TextureDesc* RecordingContext::getTextureDesc(const Texture_t* texture) const {
  return findIn(m_textures, texture);
}

void RecordingContext::setFullscreen(bool fullscreen) {
  record("setFullscreen").values = {fullscreen ? 1u : 0u};
}

// The graphics context owns the device; the returned pointer is for looking only. It is null if
// the factory was not run.
RecordingContext* installRecordingContext() {
  RecordingContext* installed = nullptr;
  setOpenGLContextFactory([&installed](void* window, const AppDesc&) {
    auto device = std::make_unique<RecordingContext>();
    // Taken before the move below, which leaves device empty.
    installed = device.get();
    return OpenGLContextCreation{std::move(device), window};
  });
  AppDesc desc;
  desc.renderer = kRendererOpenGL;
  createGraphicsContext(nullptr, desc);
  // The factory refers to the local variable installed, so it must be gone before this function
  // returns.
  setOpenGLContextFactory(nullptr);
  return installed;
}

// The log, the copies and any outstanding read-backs go with the device, so tests read their
// results before this.
void removeRecordingContext() {
  destroyGraphicsContext();
  setOpenGLContextFactory(nullptr);
}

}  // namespace bm::gfx
