#!/bin/sh
X=1
echo hi
