#pragma once

namespace vintrel {

class Store;

// Fills a store (one that does not persist) with the fixed demonstration day:
// seven applications spread over today's hours 9 to 22.
void seedDemo(Store& store);

}  // namespace vintrel
