// Shaders, programs, vertex layouts and samplers of the OpenGL back-end.
#include <algorithm>
#include <memory>
#include <string>

#include "gfx/opengl/gl_program_cache.h"
#include "gfx/opengl/gl_resources.h"
#include "gfx/opengl/gl_tables.h"
#include "gfx/opengl/opengl_context.h"

namespace bm::gfx {
namespace {

// Links the given shaders; an empty program when linking fails. The info
// log is not kept: the device reports failures only by a null object.
gl::GlProgram linkProgram(std::initializer_list<Shader_t*> shaders, bool retrievable) {
  gl::GlProgram program(glCreateProgram());
  // This has to come before glLinkProgram, because program parameters such as the hint that the
  // binary will be fetched take effect only at the next link.
  if (retrievable) GlProgramCache::prepareForStore(program.get());
  for (const Shader_t* shader : shaders) {
    // A null entry is a stage the pipeline leaves out, so a program may be linked from a vertex or
    // a pixel shader alone.
    if (shader != nullptr) {
      glAttachShader(program.get(), shader->shader.get());
    }
  }
  glLinkProgram(program.get());
  GLint linked = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  // The linked program keeps its own executable code. Detaching matters because GL holds back the
  // deletion of a shader that is still attached, so destroyShader would otherwise not free it
  // while the program lives.
  for (const Shader_t* shader : shaders) {
    if (shader != nullptr) {
      glDetachShader(program.get(), shader->shader.get());
    }
  }
  if (linked != GL_TRUE) {
    program.reset();
  }
  return program;
}

// Gives the named texture uniforms their units and the named uniform blocks
// their binding points, once: both are program state that stays set. A name
// the program does not use is skipped.
std::vector<GlProgramBinding> applyBindings(GLuint program,
                                            std::initializer_list<const Shader_t*> shaders) {
  std::vector<GlProgramBinding> kept;
  // Names already dealt with, across all the stages. The first shader to list a name decides its
  // slot: if the vertex shader gives a name slot 2 and the pixel shader gives it slot 3, it stays
  // at 2. Names the program lacks are recorded as well, so they are looked up only once.
  std::vector<std::string> handled;
  for (const Shader_t* shader : shaders) {
    if (shader == nullptr) {
      continue;
    }
    for (const ShaderBinding& binding : shader->bindings) {
      if (std::find(handled.begin(), handled.end(), binding.name) != handled.end()) {
        continue;
      }
      handled.push_back(binding.name);
      if (binding.kind == kBindingUniformBlock) {
        const GLuint index = glGetUniformBlockIndex(program, binding.name.c_str());
        if (index == GL_INVALID_INDEX) {
          continue;
        }
        glUniformBlockBinding(program, index, binding.slot);
        // The first field holds a block index here and a uniform location in the other branch; the
        // kind stored beside it tells the two apart.
        kept.push_back({static_cast<GLint>(index), binding.slot, binding.kind});
      } else {
        const GLint location = glGetUniformLocation(program, binding.name.c_str());
        if (location < 0) {
          continue;
        }
        // Sets the unit on the named program without making it current, so creating a pipeline in
        // the middle of a frame leaves the bound program alone.
        glProgramUniform1i(program, location, static_cast<GLint>(binding.slot));
        kept.push_back({location, binding.slot, binding.kind});
      }
    }
  }
  return kept;
}

// Compiles the GLSL text held in the shader. The attempt is marked before the result is known,
// which is how a failure is remembered.
void compile(Shader_t& shader) {
  shader.compileTried = true;
  gl::GlShader name(glCreateShader(gl::shaderKind(shader.kind)));
  const GLchar* source = shader.source.data();
  const auto length = static_cast<GLint>(shader.source.size());
  glShaderSource(name.get(), 1, &source, &length);
  glCompileShader(name.get());
  GLint compiled = GL_FALSE;
  glGetShaderiv(name.get(), GL_COMPILE_STATUS, &compiled);
  // A shader that did not compile keeps no name, and every pipeline made
  // with it is refused.
  if (compiled == GL_TRUE) shader.shader = std::move(name);
}

// Compiles on first need; a shader that failed once is not tried again.
bool isUsable(Shader_t* shader) {
  // A missing stage counts as usable, since linkProgram skips it.
  if (shader == nullptr) return true;
  // Shaders made from a binary or from no code arrive with compileTried already set, so an empty
  // source is never handed to the compiler.
  if (!shader->compileTried) compile(*shader);
  return bool(shader->shader);
}

}  // namespace

// The cache is keyed by the stages' sources, so only programs made wholly
// from GLSL text take part; a program from shader binaries is always linked.
gl::GlProgram OpenGLContext::linkCachedProgram(std::initializer_list<Shader_t*> shaders) {
  bool cached = m_programCache.enabled();
  std::vector<ProgramStageSource> stages;
  for (const Shader_t* shader : shaders) {
    if (shader == nullptr) continue;
    // An empty source means the stage came from a binary or had no code. There is no text to key
    // on, so one such stage takes the whole program out of the cache, for loading and storing
    // alike.
    if (shader->source.empty()) cached = false;
    stages.push_back({shader->kind, shader->source});
  }
  uint64_t key = 0;
  if (cached) {
    key = m_programCache.keyOf(stages);
    // A hit returns before any stage is compiled, which is what makes the delayed compilation in
    // createShader pay off. An empty result falls through to compiling and linking.
    if (gl::GlProgram program = m_programCache.load(key)) return program;
  }
  for (Shader_t* shader : shaders) {
    if (!isUsable(shader)) return {};
  }
  gl::GlProgram program = linkProgram(shaders, cached);
  // Only a program that linked is stored, under the same key the lookup used.
  if (program && cached) m_programCache.store(key, program.get());
  return program;
}

// Returns an object even when the code is missing or does not compile; the failure shows later,
// when createPipeline or createComputePipeline returns null.
Shader_t* OpenGLContext::createShader(const ShaderDesc& desc) {
  auto shader = std::make_unique<Shader_t>();
  shader->kind = desc.kind;
  shader->bindings = desc.bindings;
  if (desc.code == nullptr || desc.size == 0) {
    shader->compileTried = true;  // nothing to compile: unusable
    return shader.release();
  }
  if (!desc.isBinary) {
    // The text is copied, so the caller's memory need not outlive this call. Compilation waits
    // until a pipeline needs the shader and the program cache has no match.
    shader->source.assign(static_cast<const char*>(desc.code), desc.size);
    return shader.release();
  }
  // A binary is tried here and now; the flag makes isUsable judge it by whether it has a GL name.
  shader->compileTried = true;
  gl::GlShader name(glCreateShader(gl::shaderKind(desc.kind)));
  const GLuint handle = name.get();
  // Binary format 0, as the shader libraries give it; a driver that does
  // not know it leaves the shader uncompiled.
  glShaderBinary(1, &handle, 0, desc.code, static_cast<GLsizei>(desc.size));
  GLint compiled = GL_FALSE;
  glGetShaderiv(name.get(), GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) shader->shader = std::move(name);
  return shader.release();
}

void OpenGLContext::destroyShader(Shader_t* shader) { delete shader; }

Sampler_t* OpenGLContext::createSampler(const SamplerDesc& desc) {
  auto sampler = std::make_unique<Sampler_t>();
  sampler->sampler = gl::makeSampler();
  const GLuint name = sampler->sampler.get();
  const gl::SamplerFilterInfo filter = gl::samplerFilter(desc.filter);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter.minFilter));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter.magFilter));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl::addressMode(desc.addressU)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl::addressMode(desc.addressV)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl::addressMode(desc.addressW)));
  // The comparison mode stays off: the function waits for a shadow sampler.
  glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC,
                      static_cast<GLint>(gl::compareFunc(desc.compareFunc)));
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.minLod);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.maxLod);
  return sampler.release();
}

void OpenGLContext::destroySampler(Sampler_t* sampler) { delete sampler; }

VertexLayout_t* OpenGLContext::createVertexLayout(const VertexLayoutDesc& desc) {
  auto layout = std::make_unique<VertexLayout_t>();
  layout->slotCount = std::min<uint32_t>(desc.slotCount, 4);
  for (uint32_t index = 0; index < layout->slotCount; ++index) {
    const VertexSlotDesc& slot = desc.slots[index];
    layout->slots[index].stride = slot.stride;
    // A divisor of 0 advances the slot with every vertex, while a step rate of 1 advances it once
    // per instance.
    layout->slots[index].divisor = slot.step == kStepPerInstance ? slot.stepRate : 0;
  }
  const uint32_t elementCount = std::min<uint32_t>(desc.elementCount, 16);
  for (uint32_t index = 0; index < elementCount; ++index) {
    const VertexElementDesc& element = desc.elements[index];
    const gl::VertexFormatInfo format = gl::vertexFormat(element.format);
    if (format.components == 0 || element.slot >= 4) {
      continue;  // nothing GL could read
    }
    // Kept attributes are packed together, but each location stays the element's index in the
    // description. If element 1 of three is skipped, entries 0 and 1 carry locations 0 and 2, so
    // the shader's numbering still holds.
    GlAttribute& attribute = layout->attributes[layout->attributeCount++];
    attribute.location = index;
    attribute.components = format.components;
    attribute.type = format.type;
    attribute.slot = element.slot;
    attribute.byteOffset = element.byteOffset;
  }
  return layout.release();
}

void OpenGLContext::destroyVertexLayout(VertexLayout_t* layout) { delete layout; }

Pipeline_t* OpenGLContext::createPipeline(const PipelineDesc& desc) {
  if (desc.vertex == nullptr && desc.pixel == nullptr) {
    return nullptr;
  }
  gl::GlProgram program = linkCachedProgram({desc.vertex, desc.pixel});
  if (!program) {
    return nullptr;
  }
  auto pipeline = std::make_unique<Pipeline_t>();
  pipeline->program = std::move(program);
  const GLuint name = pipeline->program.get();
  pipeline->primitiveMode = gl::topology(desc.topology);
  if (desc.vertexLayout != nullptr) {
    // The layout is copied into the pipeline, so the pipeline does not refer to the caller's
    // layout object afterwards.
    pipeline->layout = *desc.vertexLayout;
    pipeline->hasLayout = true;
  }
  // Runs for programs loaded from the cache as well as freshly linked ones. The vertex shader
  // comes first, so its slot wins for a name both stages list.
  pipeline->bindings = applyBindings(name, {desc.vertex, desc.pixel});
  // The location is -1 when the program has no such active uniform.
  pipeline->flipLocation = glGetUniformLocation(name, "v_flip");

  if (desc.blend != nullptr) {
    pipeline->blendCount = std::min<uint32_t>(desc.blend->count, 4);
    for (uint32_t index = 0; index < pipeline->blendCount; ++index) {
      const BlendTargetDesc& source = desc.blend->targets[index];
      GlBlendEntry& entry = pipeline->blend[index];
      for (uint32_t channel = 0; channel < 4; ++channel) {
        // Bit n of the mask enables channel n: a mask of 5 (binary 0101) writes channels 0 and 2
        // and leaves 1 and 3 untouched.
        entry.writeMask[channel] = (source.writeMask >> channel) & 1u ? GL_TRUE : GL_FALSE;
      }
      entry.enabled = source.enabled;
      // Factors and operations are translated only for a blending target; the write mask above
      // applies either way.
      if (source.enabled) {
        entry.src = gl::blendFactor(source.src);
        entry.dst = gl::blendFactor(source.dst);
        entry.op = gl::blendOp(source.op);
        entry.srcAlpha = gl::blendFactor(source.srcAlpha);
        entry.dstAlpha = gl::blendFactor(source.dstAlpha);
        entry.opAlpha = gl::blendOp(source.opAlpha);
      }
    }
  }
  // Without a raster or depth-stencil description, the pipeline keeps the defaults of its own
  // type.
  if (desc.raster != nullptr) {
    pipeline->cullFace = gl::cullFace(desc.raster->cullMode);
    pipeline->frontFace = desc.raster->frontCounterClockwise ? GL_CCW : GL_CW;
    pipeline->depthClip = desc.raster->depthClipEnable;
    pipeline->scissorEnable = desc.raster->scissorEnable;
  }
  if (desc.depthStencil != nullptr) {
    const DepthStencilStateDesc& source = *desc.depthStencil;
    GlDepthStencil& target = pipeline->depthStencil;
    target.depthEnable = source.depthEnable;
    target.depthWrite = source.depthWrite;
    target.depthFunc = gl::compareFunc(source.depthFunc);
    target.stencilEnable = source.stencilEnable;
    target.stencilReadMask = source.stencilReadMask;
    target.stencilWriteMask = source.stencilWriteMask;
    const auto face = [](const StencilFaceDesc& from) {
      return GlStencilFace{gl::stencilOp(from.failOp), gl::stencilOp(from.depthFailOp),
                           gl::stencilOp(from.passOp), gl::compareFunc(from.func)};
    };
    target.frontFace = face(source.frontFace);
    target.backFace = face(source.backFace);
  }
  return pipeline.release();
}

void OpenGLContext::destroyPipeline(Pipeline_t* pipeline) {
  if (pipeline == nullptr) {
    return;
  }
  // The current pipeline is let go before it is deleted, so m_pipeline never points at freed
  // memory. GL also keeps a program alive while it is in use, and glUseProgram(0) ends that use.
  if (m_pipeline == pipeline) {
    glUseProgram(0);
    m_pipeline = nullptr;
  }
  delete pipeline;
}

ComputePipeline_t* OpenGLContext::createComputePipeline(Shader_t* computeShader) {
  // Shaders of another kind are refused before anything is compiled or linked.
  if (computeShader == nullptr || computeShader->kind != kShaderCompute) {
    return nullptr;
  }
  gl::GlProgram program = linkCachedProgram({computeShader});
  if (!program) {
    return nullptr;
  }
  auto pipeline = std::make_unique<ComputePipeline_t>();
  pipeline->program = std::move(program);
  pipeline->bindings = applyBindings(pipeline->program.get(), {computeShader});
  return pipeline.release();
}

void OpenGLContext::destroyComputePipeline(ComputePipeline_t* pipeline) {
  if (pipeline == nullptr) {
    return;
  }
  // Unbinding comes before the delete, while the pipeline object still exists.
  if (m_computePipeline == pipeline) {
    unbindCompute();
  }
  delete pipeline;
}

}  // namespace bm::gfx
