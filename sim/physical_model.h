// What makes the module's answers a story instead of fixed numbers: the DC
// input, the battery and the temperature, on the model's clock.
//
//   DC input lost     USTG's DC-input flag goes to '0', "EMSD0" goes out, the
//                     battery discharges (capacity and voltage fall)
//   still lost after  "EMSD5" (the cut-off trigger); after the cut-off delay
//   the DC-in lost    the output goes off and the module says nothing more
//   delay (UVLG)      (UCFG seconds)
//   input back        the output comes on, "EMSD6", the flag goes back to
//                     '1', the battery charges
//   hot               "EMSD1" when the temperature reaches the threshold
//                     (again once it has cooled 2 K below it)
//
// The two delays are what the module holds: set with UVLS/UCFS by the host
// or by a scenario, read as seconds of the model's clock.
//
// Between those happenings the model needs no steps of its own: advancing
// it just before the host reads an answer gives the same values. So the
// caller advances it when the host asks, at a scenario's step, and at
// nextChange(), and sleeps otherwise.
//
// Not thread-safe: one thread at a time drives it (the simulation's lock).
#ifndef HBXTQ_SIM_PHYSICAL_MODEL_H
#define HBXTQ_SIM_PHYSICAL_MODEL_H

#include <functional>
#include <string>

#include "module_sim.h"

namespace hbxtq_sim {

class PhysicalModel {
 public:
  // Takes its start values from what `module` answers now (B03, B22, B11,
  // USTG) and from then on writes them. `say` hears of every change of state,
  // with the model's clock at that moment (seconds since it began): a change
  // midway through an advance is stamped when it happened, not when the
  // advance began.
  using Say = std::function<void(double at, const std::string& what)>;
  PhysicalModel(ModuleSim& module, Say say);

  // Runs the model's clock on by `seconds`, in steps that end where the
  // model does something unasked (nextChange()), so a delay ends on time.
  void advance(double seconds);
  // Model seconds from now until the model may do something unasked (an
  // emergency, the output going off, the temperature crossing the hot
  // threshold); kNever while nothing of the kind can come without a step.
  static constexpr double kNever = 1e300;
  double nextChange() const;

  void cutInput();
  void restoreInput();
  // The module's temperature and its surroundings move to `tenthsKelvin`
  // (linearly over `over` seconds; at once for 0).
  void setTemperature(double tenthsKelvin, double over);
  // Only the surroundings: the module follows with its own lag.
  void setAmbient(double tenthsKelvin, double over);
  void setHotThreshold(double tenthsKelvin) { hotThreshold_ = tenthsKelvin; }
  void setDischargeRate(double percentPerSecond) { dischargeRate_ = percentPerSecond; }
  void setChargeRate(double percentPerSecond) { chargeRate_ = percentPerSecond; }
  void setCapacity(double percent);
  void setBatteryLife(unsigned value);
  // The module sends `code` ("EMSD<code>") unless its output is off.
  void emergency(char code);
  // Answers nothing (a silent module), until talk.
  void setSilent(bool on);

  bool dcInput() const { return dcInput_; }
  bool outputOn() const { return outputOn_; }
  double capacity() const { return capacity_; }
  unsigned millivolts() const;
  unsigned temperature() const;  // what B03 answers, tenths of a kelvin

 private:
  struct Ramp {
    double from = 0, to = 0, over = 0, done = 0;
    double value() const;
    void start(double now, double target, double seconds);
    void advance(double seconds) { done += seconds; }
  };
  void step(double seconds);
  void publish();
  void updateSilence();

  ModuleSim& module_;
  Say say_;
  void say(const std::string& what) { say_(clock_, what); }
  double clock_ = 0;
  bool dcInput_ = true;
  bool outputOn_ = true;
  bool silent_ = false;
  char moduleFlag_ = '1';
  char batteryFlag_ = '1';
  double lostFor_ = 0;      // seconds without DC input
  bool triggered_ = false;  // EMSD5 sent for this outage
  double sinceTrigger_ = 0;
  double capacity_ = 80;
  double dischargeRate_ = 0.05;
  double chargeRate_ = 0.02;
  unsigned batteryLife_ = 100;
  double moduleTemperature_ = 3000;  // without the drift
  Ramp ambient_;
  Ramp forced_;  // a set temperature moving the module with it
  bool forcing_ = false;
  double hotThreshold_ = 3330;
  bool hot_ = false;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_PHYSICAL_MODEL_H
