#!/bin/bash
echo skipped
