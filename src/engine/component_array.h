#pragma once
// One column of an entity world: a flat array of one component type indexed
// by entity. An element equal to its value-initialised state (T{}) means "no
// component"; every element of a free entity is in that state. Elements are
// typed, so a column of owning handles deletes its objects when an element is
// cleared, and a plain column just forgets its values.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace fv {

class GenericComponentArray {
 public:
  virtual ~GenericComponentArray() = default;
  GenericComponentArray() = default;
  GenericComponentArray(const GenericComponentArray&) = delete;
  GenericComponentArray& operator=(const GenericComponentArray&) = delete;

  // Puts the elements of [start, start + count) back to empty. An owning
  // element deletes its object.
  virtual void destroyRange(uint64_t start, uint64_t count) = 0;
  // Re-allocates to capacity elements: the first min(old, new) keep their
  // values, the rest are empty.
  virtual void resize(uint64_t capacity) = 0;
  // Moves count elements from from to to; the ranges may overlap. The source
  // elements that are not overwritten are left in their moved-from state.
  virtual void moveRange(uint64_t from, uint64_t to, uint64_t count) = 0;
  virtual uint64_t elementSize() const = 0;
  // Exchanges the elements at a and b.
  virtual void swapElements(uint64_t a, uint64_t b) = 0;

  uint64_t capacity() const { return m_capacity; }

 protected:
  uint64_t m_capacity = 0;
};

template <class T>
class ComponentArray final : public GenericComponentArray {
 public:
  using Element = T;

  T& operator[](uint64_t index) { return m_data[index]; }
  const T& operator[](uint64_t index) const { return m_data[index]; }
  T* data() { return m_data.get(); }
  const T* data() const { return m_data.get(); }

  void destroyRange(uint64_t start, uint64_t count) override {
    const uint64_t end = std::min(start + count, m_capacity);
    for (uint64_t i = start; i < end; ++i) m_data[i] = T {};
  }

  void resize(uint64_t capacity) override {
    auto fresh = std::make_unique<T[]>(capacity);  // value-initialised: empty
    const uint64_t kept = std::min(capacity, m_capacity);
    std::move(m_data.get(), m_data.get() + kept, fresh.get());
    m_data = std::move(fresh);
    m_capacity = capacity;
  }

  void moveRange(uint64_t from, uint64_t to, uint64_t count) override {
    if (count == 0 || from == to) return;
    T* base = m_data.get();
    if (to > from) {
      std::move_backward(base + from, base + from + count, base + to + count);
    } else {
      std::move(base + from, base + from + count, base + to);
    }
  }

  uint64_t elementSize() const override { return sizeof(T); }

  void swapElements(uint64_t a, uint64_t b) override { std::swap(m_data[a], m_data[b]); }

 private:
  std::unique_ptr<T[]> m_data;
};

}  // namespace fv
