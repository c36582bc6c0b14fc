// Symbol visibility of the public interface.
//
// The library is built with hidden visibility; only what carries HBXTQ_API
// is exported from libHBXTQ.so. For a host the attribute is harmless.
#ifndef HBXTQ_EXPORT_H
#define HBXTQ_EXPORT_H

#define HBXTQ_API __attribute__((visibility("default")))

#endif  // HBXTQ_EXPORT_H
