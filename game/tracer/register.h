#pragma once

namespace brask::tracer {

// Makes the tracer components and enums known to the scene files.
void registerTypes();

}  // namespace brask::tracer
