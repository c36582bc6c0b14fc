// The host kit: what the monitor and the NUT driver know of the module as
// hosts, for any host to include (it is not part of HBXTQ.h: a host opts
// in). Header-only: constants, classes and inline functions on the C++17
// standard library and POSIX; nothing here is a symbol of the shared object.
// One reference it makes all the same: the kit reads hbxtqInfo, whose
// std::string members must have the library's layout, so its headers refer
// to the library's string-layout mark (HBXTQ/string_abi.h) as every header
// of the interface does, and a unit that includes only the kit links with
// the library too (-lHBXTQ): a unit built with the other layout then fails
// to link instead of misreading the records.
//
//   HBXTQ/kit/values.h          the eleven values: key, kind, what the module can mean, query
//   HBXTQ/kit/readings.h        what a value in the record is worth (good, no reading, ...)
//   HBXTQ/kit/answers.h         when a value is the module's, not the record's start value;
//                               when the module is silent
//   HBXTQ/kit/runtime.h         the time left before the output goes off
//   HBXTQ/kit/power.h           on line or on battery, fed by the events and looks
//   HBXTQ/kit/port_names.h      the name to hand the library for a port (links resolved)
//   HBXTQ/kit/port_diagnosis.h  why a port did not open (the library's -4)
//   HBXTQ/kit/port_watch.h      whether the port hung up, and what became of its name
//   HBXTQ/kit/backoff.h         how long to wait before the next try
//   HBXTQ/kit/connection.h      the connection's lifecycle: open, lose, wait, open again
//   HBXTQ/kit/clock.h           the kit's clock and the polling cycle in seconds
// With the library's own tables: the emergencies (HBXTQ/messages.h), the
// ranges and port rules (HBXTQ/limits.h), the polling schedule
// (HBXTQ/polling.h). The host guide's "The host kit" shows them at work.
#ifndef HBXTQ_KIT_H
#define HBXTQ_KIT_H

#include "HBXTQ/kit/answers.h"
#include "HBXTQ/kit/backoff.h"
#include "HBXTQ/kit/clock.h"
#include "HBXTQ/kit/connection.h"
#include "HBXTQ/kit/port_diagnosis.h"
#include "HBXTQ/kit/port_names.h"
#include "HBXTQ/kit/port_watch.h"
#include "HBXTQ/kit/power.h"
#include "HBXTQ/kit/readings.h"
#include "HBXTQ/kit/runtime.h"
#include "HBXTQ/kit/values.h"

#endif  // HBXTQ_KIT_H
