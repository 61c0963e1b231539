#pragma once
// A float that glides toward a target at a set speed. Every value joins one of
// two process-wide sets for its lifetime; the engine steps the primary set and
// then the secondary set once per update. Main thread only: nothing is locked.
namespace bm {

class SmoothedValue {
 public:
  explicit SmoothedValue(bool secondary = false);
  ~SmoothedValue();

  // A value is registered by its address, so it cannot be copied or moved.
  SmoothedValue(const SmoothedValue&) = delete;
  SmoothedValue& operator=(const SmoothedValue&) = delete;

  // Arrives at value after duration seconds of steps; a duration <= 0 jumps there.
  void moveTo(float value, float duration);
  void setTarget(float value) { target = value; }
  void snapTo(float value) { current = target = value; }
  void setSpeed(float unitsPerSecond) { speed = unitsPerSecond; }

  // Moves current toward target by at most dt * speed, never past it.
  void step(float dt);

  bool secondary() const { return m_secondary; }

  float current = 0.0f;
  float target = 0.0f;
  float speed = 1.0f;  // units per second

 private:
  const bool m_secondary;
};

void stepSmoothedValues(float dt);
void stepSecondarySmoothedValues(float dt);

}  // namespace bm
