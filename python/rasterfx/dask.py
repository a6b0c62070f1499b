# SPDX-License-Identifier: MIT
"""Batches of picture files across the workers of a Dask cluster."""
