#pragma once
// The owning element of a world's pointer columns: an object pointer and the
// function that destroys it. The destroy function is captured where the
// object is made (where its type is complete), so a world can delete
// mechanics, swipes and cameras whose classes it never sees.
//
// A borrowed handle has no destroy function: it points at an object that
// another world owns (menu entities copied into the story world) and clearing
// it never deletes that object.
#include <utility>

namespace fv {

template <class T>
class Owned {
 public:
  using Destroy = void (*)(T*);

  Owned() = default;
  Owned(T* object, Destroy destroy) : m_object(object), m_destroy(object != nullptr ? destroy : nullptr) {}
  Owned(Owned&& other) noexcept : m_object(other.m_object), m_destroy(other.m_destroy) {
    other.m_object = nullptr;
    other.m_destroy = nullptr;
  }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = other.m_object;
      m_destroy = other.m_destroy;
      other.m_object = nullptr;
      other.m_destroy = nullptr;
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  // Destroys the object when this handle owns it; always ends empty.
  void reset() {
    T* object = m_object;
    Destroy destroy = m_destroy;
    m_object = nullptr;
    m_destroy = nullptr;
    if (object != nullptr && destroy != nullptr) destroy(object);
  }
  // Gives up ownership without destroying; the caller takes the object.
  T* release() {
    T* object = m_object;
    m_object = nullptr;
    m_destroy = nullptr;
    return object;
  }

  // A handle to the same object that never destroys it.
  Owned borrow() const { return Owned(m_object, nullptr); }
  bool owns() const { return m_destroy != nullptr; }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
  Destroy m_destroy = nullptr;
};

// Takes ownership of an object made with new; it is deleted with delete.
template <class T>
Owned<T> adoptOwned(T* object) {
  return Owned<T>(object, [](T* doomed) { delete doomed; });
}

template <class T, class... Args>
Owned<T> makeOwned(Args&&... args) {
  return adoptOwned(new T(std::forward<Args>(args)...));
}

}  // namespace fv
