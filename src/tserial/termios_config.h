// The raw line configuration, as pure functions of the record read from the
// device, so every rate and parity can be checked without a real port.
#ifndef HBXTQ_SRC_TSERIAL_TERMIOS_CONFIG_H
#define HBXTQ_SRC_TSERIAL_TERMIOS_CONFIG_H

#include <termios.h>

#include "HBXTQ/Tserial.h"

namespace DOdaCommon {

// Speed constant for `rate` in bit/s; false (and B115200) when the rate is
// not one of the 21 supported rates.
bool speedForRate(int rate, speed_t* speed);

// The record to write: `current` with the raw 8-bit settings, `speed` and
// `parity` applied; every flag not named in the configuration keeps its value.
termios rawLineSettings(const termios& current, speed_t speed, serial_parity parity);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TSERIAL_TERMIOS_CONFIG_H
