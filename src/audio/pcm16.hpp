#pragma once
// Placeholder; the conversion core lands here.
